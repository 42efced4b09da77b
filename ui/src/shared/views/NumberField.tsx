// Number inputs that keep what the user types ("-", "12.", an empty text) while the
// store holds the number it reads as, and take a new value from the store when it
// changes from outside.
import { useState } from 'preact/hooks';
import { FieldError } from './FieldError';

/** By default an empty or unreadable text reads as 0. */
const readNumber = (text: string) => Number(text) || 0;

interface NumberInputProps {
  value: number;
  onChange: (value: number) => void;
  testId: string;
  parse?: (text: string) => number;
  type?: string;
  class?: string;
  inputMode?: string;
  placeholder?: string;
  title?: string;
  min?: number;
  step?: number;
  disabled?: boolean;
  invalid?: boolean;
}

export function NumberInput({ value, onChange, testId, parse = readNumber, invalid, ...input }: NumberInputProps) {
  const [text, setText] = useState(String(value));
  // Only a value that the text does not already read as replaces it.
  const shown = parse(text) === value ? text : String(value);
  return (
    <input
      {...input}
      data-testid={testId}
      aria-invalid={invalid ? 'true' : undefined}
      value={shown}
      onInput={(e) => {
        const t = e.currentTarget.value;
        setText(t);
        onChange(parse(t));
      }}
    />
  );
}

/** A labelled number field of the settings forms, with the words of its range error. */
export function NumberField({ label, error = null, ...input }: NumberInputProps & { label: string; error?: string | null }) {
  return (
    <label class="field">
      <span class="field-label">{label}</span>
      <NumberInput type="number" {...input} invalid={error !== null} />
      <FieldError testId={`${input.testId}-error`} error={error} />
    </label>
  );
}
