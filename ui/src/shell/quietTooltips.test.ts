import { describe, expect, it } from 'vitest';
import { quietTooltips } from './quietTooltips';

/** An element as far as the tooltip rule reads it: its title, attributes and whether it is a field. */
function element(title: string, field: boolean) {
  const attributes = new Map<string, string>([['title', title]]);
  return {
    get title() {
      return attributes.get('title') ?? '';
    },
    set title(v: string) {
      attributes.set('title', v);
    },
    dataset: {} as Record<string, string | undefined>,
    matches: () => field,
    getAttribute: (k: string) => attributes.get(k) ?? null,
    setAttribute: (k: string, v: string) => void attributes.set(k, v),
    removeAttribute: (k: string) => void attributes.delete(k),
  };
}

describe('tooltips of a field being edited', () => {
  it('are put aside while the field has the focus and come back after; buttons keep theirs', () => {
    const handlers = new Map<string, (e: Event) => void>();
    const root = { addEventListener: (t: string, h: (e: Event) => void) => void handlers.set(t, h), removeEventListener: (t: string) => void handlers.delete(t) };
    const stop = quietTooltips(root as unknown as Document);
    const start = element('The offset from 0', true);
    const button = element('Remove', false);
    const focus = (type: string, target: object) => handlers.get(type)!({ target } as unknown as Event);
    focus('focusin', start);
    expect(start.title).toBe('');
    expect(start.getAttribute('aria-description')).toBe('The offset from 0');
    focus('focusout', start);
    focus('focusin', button);
    expect(start.title).toBe('The offset from 0');
    expect(button.title).toBe('Remove');
    stop();
    expect(handlers.size).toBe(0);
  });
});
