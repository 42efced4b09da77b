// The session settings both connection forms share: how long a request waits, how often
// one that timed out is sent again, and whether a lost connection is tried again. Each
// form places them in its own rows, so that Connect stays on the first screen.
import { limitError, RETRIES_LIMIT, TIMEOUT_LIMIT } from '../shared/fieldLimits';
import type { SessionOptions } from '../shared/records';
import { NumberField } from '../shared/views/NumberField';

interface Props {
  testIdPrefix: string;
  options: SessionOptions;
  disabled: boolean;
  onChange: (patch: Partial<SessionOptions>) => void;
}

export function TimeoutField({ testIdPrefix, options, disabled, onChange }: Props) {
  return (
    <NumberField
      label="Timeout (ms)"
      testId={`${testIdPrefix}-timeoutMs`}
      value={options.timeoutMs}
      disabled={disabled}
      error={limitError(TIMEOUT_LIMIT, options.timeoutMs)}
      onChange={(timeoutMs) => onChange({ timeoutMs })}
    />
  );
}

export function RetriesField({ testIdPrefix, options, disabled, onChange }: Props) {
  return (
    <NumberField
      label="Retries"
      testId={`${testIdPrefix}-retries`}
      value={options.retries}
      disabled={disabled}
      error={limitError(RETRIES_LIMIT, options.retries)}
      onChange={(retries) => onChange({ retries })}
    />
  );
}

/** Small enough for the form's heading row, where it costs no height. */
export function ReconnectCheck({ testIdPrefix, options, disabled, onChange }: Props) {
  return (
    <label class="check field-check" title="Connect again by itself after the device was lost">
      <input
        type="checkbox"
        data-testid={`${testIdPrefix}-autoReconnect`}
        checked={options.autoReconnect}
        disabled={disabled}
        onChange={(e) => onChange({ autoReconnect: e.currentTarget.checked })}
      />
      Auto-reconnect
    </label>
  );
}
