// A box over a dimmed backdrop; a click on the backdrop closes it without acting.
import type { ComponentChildren } from 'preact';

export function Modal(props: { onClose: () => void; testId: string; class?: string; children: ComponentChildren }) {
  return (
    <div class="backdrop" data-testid={`${props.testId}-backdrop`} onClick={(e) => e.target === e.currentTarget && props.onClose()}>
      <div class={`modal ${props.class ?? ''}`} data-testid={props.testId} role="dialog">
        {props.children}
      </div>
    </div>
  );
}
