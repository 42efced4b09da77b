// The trend's PNG: the chart as drawn with a heading above it, so that the picture says
// on its own what it shows: a title naming the device, the time range, and the legend
// (each series' colour, name, unit and axis). Lines that would not fit are wrapped,
// never cut.
import { shortTime } from '../log/eventLogCsv';

export interface PictureHeading {
  title: string;
  range: string;
  legend: { text: string; color: string }[];
}

export function pictureTitle(device: string | null): string {
  return device ? `Quorvik trend: ${device}` : 'Quorvik trend (not connected)';
}

export function rangeText(fromMs: number, toMs: number): string {
  const seconds = Math.max(0, Math.round((toMs - fromMs) / 1000));
  return `${shortTime(fromMs)} to ${shortTime(toMs)} (${seconds} s)`;
}

interface Colours {
  background: string;
  text: string;
  dim: string;
}

const PAD = 12;
const TITLE_PX = 15;
const TEXT_PX = 12;
const LINE = 18;

/** The legend's entries laid out in rows that fit `width`: each row a list of [x, entry]. */
function legendRows(ctx: CanvasRenderingContext2D, legend: PictureHeading['legend'], width: number) {
  const rows: [number, PictureHeading['legend'][number]][][] = [[]];
  let x = PAD;
  for (const entry of legend) {
    const w = 14 + ctx.measureText(entry.text).width + 16;
    if (x + w > width - PAD && rows.at(-1)!.length > 0) {
      rows.push([]);
      x = PAD;
    }
    rows.at(-1)!.push([x, entry]);
    x += w;
  }
  return rows;
}

export function composePicture(chart: HTMLCanvasElement, heading: PictureHeading, colours: Colours, font: string): HTMLCanvasElement {
  const width = chart.width;
  const measure = document.createElement('canvas').getContext('2d')!;
  measure.font = `${TEXT_PX}px ${font}`;
  const rows = legendRows(measure, heading.legend, width);
  const headHeight = PAD + LINE + LINE + rows.length * LINE + PAD / 2;
  const out = document.createElement('canvas');
  out.width = width;
  out.height = headHeight + chart.height;
  const ctx = out.getContext('2d')!;
  ctx.fillStyle = colours.background;
  ctx.fillRect(0, 0, out.width, out.height);
  ctx.textBaseline = 'middle';
  ctx.fillStyle = colours.text;
  ctx.font = `600 ${TITLE_PX}px ${font}`;
  ctx.fillText(heading.title, PAD, PAD + LINE / 2, width - 2 * PAD);
  ctx.font = `${TEXT_PX}px ${font}`;
  ctx.fillStyle = colours.dim;
  ctx.fillText(heading.range, PAD, PAD + LINE + LINE / 2, width - 2 * PAD);
  rows.forEach((row, i) => {
    const y = PAD + 2 * LINE + i * LINE + LINE / 2;
    for (const [x, entry] of row) {
      ctx.fillStyle = entry.color;
      ctx.fillRect(x, y - 4, 9, 9);
      ctx.fillStyle = colours.text;
      ctx.fillText(entry.text, x + 14, y);
    }
  });
  ctx.drawImage(chart, 0, headHeight);
  return out;
}
