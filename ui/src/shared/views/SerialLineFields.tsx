// The line settings that the master's and the slave's serial forms share: the baud
// rate, then data bits, stop bits and parity side by side, each a labelled select.
import type { Parity, SerialLineSettings } from '../serialLine';

export const BAUD_RATES = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200];
export const PARITIES: { value: Parity; label: string }[] = [
  { value: 'none', label: 'None' },
  { value: 'even', label: 'Even' },
  { value: 'odd', label: 'Odd' },
];

export function SelectField<T extends string | number>(props: {
  label: string;
  testId: string;
  value: T;
  options: readonly { value: T; label: string }[];
  disabled: boolean;
  onChange: (text: string) => void;
}) {
  return (
    <label class="field">
      <span class="field-label">{props.label}</span>
      <select data-testid={props.testId} value={props.value} disabled={props.disabled} onChange={(e) => props.onChange(e.currentTarget.value)}>
        {props.options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

const numbered = (values: readonly number[]) => values.map((v) => ({ value: v, label: String(v) }));

type LineSettings = Omit<SerialLineSettings, 'port'>;

/** `testIdPrefix` names the form: "<prefix>-baud", "<prefix>-data", "<prefix>-stop", "<prefix>-parity". */
export function SerialLineFields(props: {
  testIdPrefix: string;
  line: LineSettings;
  disabled: boolean;
  onChange: (patch: Partial<LineSettings>) => void;
}) {
  const { testIdPrefix: id, line, disabled, onChange } = props;
  return (
    <>
      <SelectField
        label="Baud Rate"
        testId={`${id}-baud`}
        value={line.baudRate}
        options={numbered(BAUD_RATES)}
        disabled={disabled}
        onChange={(t) => onChange({ baudRate: Number(t) })}
      />
      <div class="pair three">
        <SelectField label="Data" testId={`${id}-data`} value={line.dataBits} options={numbered([7, 8])} disabled={disabled} onChange={(t) => onChange({ dataBits: Number(t) })} />
        <SelectField label="Stop" testId={`${id}-stop`} value={line.stopBits} options={numbered([1, 2])} disabled={disabled} onChange={(t) => onChange({ stopBits: Number(t) })} />
        <SelectField
          label="Parity"
          testId={`${id}-parity`}
          value={line.parity}
          options={PARITIES}
          disabled={disabled}
          onChange={(t) => onChange({ parity: t as Parity })}
        />
      </div>
    </>
  );
}
