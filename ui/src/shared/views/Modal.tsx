// A box over a dimmed backdrop; a click on the backdrop or Esc closes it without acting.
// It takes the focus while open and gives it back to where it was.
import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';

// Open boxes, the newest last: Esc closes only the one on top.
const open: (() => void)[] = [];

function onKeyDown(e: KeyboardEvent) {
  if (e.key !== 'Escape' || open.length === 0) return;
  e.preventDefault();
  e.stopPropagation();
  open[open.length - 1]!();
}

export function Modal(props: { onClose: () => void; testId: string; class?: string; children: ComponentChildren }) {
  // Taken while rendering, before a field inside moves the focus.
  const [opener] = useState(() => document.activeElement as HTMLElement | null);
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(props.onClose);
  close.current = props.onClose;
  // In the same task as the box appears: an Esc pressed the moment it is seen (a quick
  // hand, or a busy machine that runs plain effects late) must find it listening.
  useLayoutEffect(() => {
    const closer = () => close.current();
    open.push(closer);
    if (open.length === 1) window.addEventListener('keydown', onKeyDown, true);
    if (!box.current?.contains(document.activeElement)) box.current?.focus();
    return () => {
      open.splice(open.indexOf(closer), 1);
      if (open.length === 0) window.removeEventListener('keydown', onKeyDown, true);
      if (opener?.isConnected && opener !== document.body) opener.focus();
    };
  }, []);
  return (
    <div class="backdrop" data-testid={`${props.testId}-backdrop`} onClick={(e) => e.target === e.currentTarget && props.onClose()}>
      <div ref={box} class={`modal ${props.class ?? ''}`} data-testid={props.testId} role="dialog" aria-modal="true" tabIndex={-1}>
        {props.children}
      </div>
    </div>
  );
}
