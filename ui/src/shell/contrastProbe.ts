// The contrast of an element's text as drawn: its colour, faded by the opacity of it and
// its ancestors, against the backgrounds under it composited from the page's white canvas
// up. For the window tests (through the automation hooks); background images are ignored.
import { contrastRatio, over, parseCssColor, type Rgba } from '../shared/contrast';

const CANVAS: Rgba = { r: 255, g: 255, b: 255, a: 1 };

export function drawnContrast(el: Element, pseudo?: string): number {
  const chain: Element[] = [];
  for (let e: Element | null = el; e; e = e.parentElement) chain.push(e);
  let background = CANVAS;
  let opacity = 1;
  for (const e of chain.reverse()) {
    const style = getComputedStyle(e);
    const fill = parseCssColor(style.backgroundColor);
    const own = Number(style.opacity);
    // A faded ancestor fades what it draws; the text below it fades with it.
    if (fill && fill.a > 0) background = over(fill, background, opacity * own);
    opacity *= own;
  }
  const color = parseCssColor(getComputedStyle(el, pseudo).color);
  if (!color) return NaN;
  return contrastRatio(over(color, background, opacity), background);
}
