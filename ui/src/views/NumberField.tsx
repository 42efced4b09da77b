// A number field that keeps what the user types (an empty text reads as 0) and takes a
// new value from the store when it changes from outside.
import { useState } from 'preact/hooks';

export function NumberField(props: {
  label: string;
  value: number;
  onChange: (value: number) => void;
  disabled?: boolean;
  testId: string;
  min?: number;
  step?: number;
}) {
  const [text, setText] = useState(String(props.value));
  // Only a value that the text does not already read as replaces it.
  const shown = (Number(text) || 0) === props.value ? text : String(props.value);
  return (
    <label class="field">
      <span class="field-label">{props.label}</span>
      <input
        type="number"
        data-testid={props.testId}
        value={shown}
        min={props.min}
        step={props.step}
        disabled={props.disabled}
        onInput={(e) => {
          const t = e.currentTarget.value;
          setText(t);
          props.onChange(Number(t) || 0);
        }}
      />
    </label>
  );
}
