// A row of buttons of which one is chosen: mode switch, transport switch, formats.
export interface Segment<T extends string> {
  value: T;
  label: string;
  /** What the segment means, where its label is short. */
  title?: string;
}

export function Segmented<T extends string>(props: {
  segments: readonly Segment<T>[];
  value: T;
  onChange: (value: T) => void;
  testId: string;
  class?: string;
  disabled?: boolean;
}) {
  return (
    <div class={`segmented ${props.class ?? ''}`} data-testid={props.testId} role="group">
      {props.segments.map((s) => (
        <button
          key={s.value}
          type="button"
          class={s.value === props.value ? 'active' : ''}
          aria-pressed={s.value === props.value}
          data-testid={`${props.testId}-${s.value}`}
          title={s.title}
          disabled={props.disabled}
          onClick={() => props.onChange(s.value)}
        >
          {s.label}
        </button>
      ))}
    </div>
  );
}
