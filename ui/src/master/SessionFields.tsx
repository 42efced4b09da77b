// The session settings both connection forms share: how long a request waits, how often
// one that timed out is sent again, and whether a lost connection is tried again and how
// long it may wait between tries. Each form places them in its own rows, so that Connect
// stays on the first screen.
import { limitError, RECONNECT_MAX_LIMIT, RETRIES_LIMIT, TIMEOUT_LIMIT } from '../shared/fieldLimits';
import type { SessionOptions } from '../shared/records';
import { FieldError } from '../shared/views/FieldError';
import { NumberField, NumberInput } from '../shared/views/NumberField';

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

/**
 * The option and, under it, the longest pause between its tries: small enough for the
 * form's heading row (a range error adds its line under them).
 */
export function ReconnectCheck({ testIdPrefix, options, disabled, onChange }: Props) {
  const maxError = limitError(RECONNECT_MAX_LIMIT, options.reconnectMaxS);
  return (
    <div class="reconnect-options">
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
      <label class="field-check reconnect-max" title="The longest pause between reconnect tries: they come after 1, 2, 4, 8 … s, up to this">
        max pause
        <NumberInput
          type="number"
          class="mini-number"
          testId={`${testIdPrefix}-reconnectMaxS`}
          value={options.reconnectMaxS}
          min={RECONNECT_MAX_LIMIT.min}
          disabled={disabled}
          invalid={maxError !== null}
          onChange={(reconnectMaxS) => onChange({ reconnectMaxS })}
        />
        s
      </label>
      <FieldError testId={`${testIdPrefix}-reconnectMaxS-error`} error={maxError} />
    </div>
  );
}
