// The device list: which device the forms, blocks and tag table show, each one's state
// at a glance, and add, duplicate, rename, polling on or off and remove.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { UiState } from '../shell/appState';
import { usePage, useUi } from '../shell/context';
import { deviceSlice } from './deviceState';
import { deviceGlance } from './deviceStatus';

/** Redraws once a second while a countdown is shown. */
function useSecondTick(on: boolean): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!on) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [on]);
  return on ? now : Date.now();
}

/** The name's field while renaming: Enter or leaving it keeps the name, Esc the old one. */
function RenameField({ name, onDone }: { name: string; onDone: (name: string | null) => void }) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  return (
    <input
      ref={field}
      class="device-rename"
      data-testid="device-rename-input"
      defaultValue={name}
      maxLength={64}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onDone(e.currentTarget.value);
        else if (e.key === 'Escape') onDone(null);
      }}
      onBlur={(e) => onDone(e.currentTarget.value)}
    />
  );
}

function linkSignature(s: UiState, id: string): string {
  const session = deviceSlice(s, id)?.session;
  return session ? `${session.connected}|${session.connecting}|${session.link?.state ?? ''}|${session.link?.retryAt ?? ''}` : '';
}

export function DeviceList() {
  const { devices, store } = usePage();
  const order = useUi((s) => s.deviceOrder);
  const selected = useUi((s) => s.selectedDevice);
  const records = useUi((s) => s.devices);
  // The selected device's session is the top level's; the others' are in their records.
  // Redraws when a device's connection changes, not with every poll.
  const signature = useUi((s) => s.deviceOrder.map((id) => linkSignature(s, id)).join(','));
  const glances = store.get();
  const [renaming, setRenaming] = useState<string | null>(null);
  const anyLost = signature.includes('|lost|');
  const now = useSecondTick(anyLost);
  return (
    <section class="group device-list" data-testid="device-list">
      <div class="group-head">
        <h3>Devices</h3>
        <div class="device-actions">
          <button class="mini" data-testid="device-add" title="Add a device" onClick={() => devices.add()}>
            + Add
          </button>
          <button class="mini" data-testid="device-duplicate" title="Duplicate the selected device" onClick={() => devices.duplicate(selected)}>
            Duplicate
          </button>
        </div>
      </div>
      <ul class="devices" role="listbox" aria-label="Devices">
        {order.map((id) => {
          const record = records[id]!;
          const slice = deviceSlice(glances, id);
          const glance = slice ? deviceGlance(record, slice, now) : { text: '', title: '', tone: 'off' as const };
          const isSelected = id === selected;
          return (
            <li
              key={id}
              class={`device-item ${isSelected ? 'selected' : ''}`}
              role="option"
              aria-selected={isSelected}
              data-testid="device-item"
              data-device={id}
              onClick={() => devices.select(id)}
            >
              <span class={`dot ${glance.tone}`} aria-hidden="true" />
              {renaming === id ? (
                <RenameField
                  name={record.name}
                  onDone={(name) => {
                    if (name !== null) devices.rename(id, name);
                    setRenaming(null);
                  }}
                />
              ) : (
                <span class="device-name" data-testid="device-name" title="Double-click to rename" onDblClick={() => setRenaming(id)}>
                  {record.name}
                </span>
              )}
              <span class={`device-state ${glance.tone}`} data-testid="device-state" title={glance.title}>
                {glance.text}
              </span>
              <input
                type="checkbox"
                class="device-enabled"
                data-testid="device-enabled"
                title={record.enabled ? 'Polling on: uncheck to stop polling this device' : 'Polling off: check to poll this device'}
                checked={record.enabled}
                onClick={(e) => e.stopPropagation()}
                onChange={(e) => devices.setEnabled(id, (e.currentTarget as HTMLInputElement).checked)}
              />
              <button
                class="mini"
                data-testid="device-rename"
                title="Rename"
                onClick={(e) => {
                  e.stopPropagation();
                  setRenaming(id);
                }}
              >
                ✎
              </button>
              <button
                class="mini"
                data-testid="device-remove"
                title={order.length > 1 ? 'Remove' : 'The last device cannot be removed'}
                disabled={order.length <= 1}
                onClick={(e) => {
                  e.stopPropagation();
                  devices.askRemove(id);
                }}
              >
                ✕
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
