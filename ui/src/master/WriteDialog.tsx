// "Write Value": opened by a row of the tag table (Enter or double-click on its value).
// It names what will happen before it happens: the device, the address as the table shows
// it, the function and the words the value becomes. The dialog's type only picks between
// a text field and the Bool buttons and is named in the log line; the tag written
// always carries the row's own type, and a 64-bit integer goes as its digits. Rows of
// input registers and discrete inputs take no writes: the dialog says so and sends nothing.
import { useEffect, useRef, useState } from 'preact/hooks';
import { Modal } from '../shared/views/Modal';
import type { WriteTarget } from './masterState';
import { usePage, useUi } from '../shell/context';
import { readOnlyText } from './master';
import { deviceText } from './liveDevice';
import { functionText, wordsLine, wordsOfValue, writeFunctions, type WriteFunction } from './writePlan';
import type { WordOrder } from '../blocks/blocks';

export const WRITE_TYPES = [
  { value: 'int16', label: 'Int16' },
  { value: 'uint16', label: 'UInt16' },
  { value: 'int32', label: 'Int32' },
  { value: 'uint32', label: 'UInt32' },
  { value: 'int64', label: 'Int64' },
  { value: 'uint64', label: 'UInt64' },
  { value: 'float32', label: 'Float32' },
  { value: 'float64', label: 'Float64' },
  { value: 'bool', label: 'Bool' },
  { value: 'string', label: 'String' },
];

export function WriteDialog({ target }: { target: WriteTarget }) {
  const { master, store } = usePage();
  const [type, setType] = useState(WRITE_TYPES.some((t) => t.value === target.type) ? target.type : 'float64');
  // One text for both inputs: the Bool buttons write "false" or "true" into it.
  const [text, setText] = useState(target.valueText);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), [type]);
  const device = useUi((s) => s.session.device);
  const sessionOrder = useUi((s) => s.wordOrder);
  const tagType = target.tag?.type ?? target.type;
  const functions = writeFunctions(target.area, tagType);
  // The session's own choice until the user picks one: 16 for registers (06 where the
  // device refuses 16), 05 for a coil. Only a function picked here goes with the write.
  const [picked, setPicked] = useState<WriteFunction | undefined>(undefined);
  const shownFunction = picked ?? functions[0];
  const order = (target.tag?.endianness ?? sessionOrder) as WordOrder;
  const words = wordsOfValue(text, tagType, order, target.area);

  const close = () => store.set({ writeTarget: null });
  const readOnly = readOnlyText(target.area);
  const canWrite = !busy && !readOnly && (type === 'bool' || text !== '');
  const submit = async () => {
    if (!canWrite) return;
    setBusy(true);
    await master.write(text, type, picked);
  };

  return (
    <Modal onClose={close} testId="write-dialog" class="write-dialog">
      <h2>
        Write Value <span class="badge mono" data-testid="write-target">{target.name}</span>
      </h2>
      <dl class="write-facts" data-testid="write-facts">
        <dt>Device</dt>
        <dd class="mono" data-testid="write-device">{device ? deviceText(device) : 'Not connected'}</dd>
        <dt>Address</dt>
        <dd class="mono" data-testid="write-address">{target.addressText ?? String(target.address)}</dd>
        <dt>Words</dt>
        <dd class="mono" data-testid="write-words">{readOnly ? '—' : words ? wordsLine(words) : 'Enter a number'}</dd>
      </dl>
      {functions.length > 0 && (
        <label class="field">
          <span class="field-label">Function</span>
          <select data-testid="write-function" value={String(shownFunction)} onChange={(e) => setPicked(Number(e.currentTarget.value) as WriteFunction)}>
            {functions.map((f) => (
              <option key={f} value={String(f)}>
                {functionText(f)}
              </option>
            ))}
          </select>
        </label>
      )}
      <label class="field">
        <span class="field-label">Type</span>
        <select data-testid="write-type" value={type} onChange={(e) => setType(e.currentTarget.value)}>
          {WRITE_TYPES.map((t) => (
            <option key={t.value} value={t.value}>
              {t.label}
            </option>
          ))}
        </select>
      </label>
      <div class="field">
        <span class="field-label">Value</span>
        {type === 'bool' ? (
          <div class="pair">
            {['false', 'true'].map((word) => (
              <button
                key={word}
                class={`btn ${text === word ? '' : 'btn-outline'}`}
                data-testid={`write-${word}`}
                onClick={() => setText(word)}
              >
                {word[0]!.toUpperCase() + word.slice(1)}
              </button>
            ))}
          </div>
        ) : (
          <input
            ref={field}
            class="mono"
            data-testid="write-value"
            value={text}
            placeholder={target.valueText ? `Current: ${target.valueText}` : 'Enter value'}
            onInput={(e) => setText(e.currentTarget.value)}
            onKeyDown={(e) => {
              // Enter writes; the Enter that opened the dialog must not reach the table again.
              if (e.key !== 'Enter') return;
              e.stopPropagation();
              void submit();
            }}
          />
        )}
      </div>
      {readOnly && (
        <p class="danger small" data-testid="write-readonly">
          {readOnly}: nothing is sent.
        </p>
      )}
      <div class="pair">
        <button class="btn btn-outline" data-testid="write-cancel" onClick={close}>
          Cancel
        </button>
        <button class={`btn ${text === '' || readOnly ? 'faded' : ''}`} data-testid="write-submit" disabled={!canWrite} onClick={() => void submit()}>
          Write
        </button>
      </div>
    </Modal>
  );
}
