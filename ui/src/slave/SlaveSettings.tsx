// Slave mode's left area: the transport, the TCP or serial settings, Start and Stop,
// and while running the number of registers read.
import { limitError, PORT_LIMIT, UNIT_ID_LIMIT } from '../shared/fieldLimits';
import { NumberField } from '../shared/views/NumberField';
import { Segmented } from '../shared/views/Segmented';
import { SelectField, SerialLineFields } from '../shared/views/SerialLineFields';
import { shownSlaveTab, type AppStore, type SlaveSerialSettings, type SlaveSettings as Settings, type Transport } from '../shell/appState';
import { usePage, useUi } from '../shell/context';
import { MIN_REFRESH_MS } from './slave';
import { formatCount } from '../shared/count';

const TRANSPORTS = [
  { value: 'tcp' as Transport, label: 'TCP' },
  { value: 'rtu' as Transport, label: 'RTU' },
];

const setSettings = (store: AppStore, patch: Partial<Settings>) =>
  store.set((s) => ({ slaveSettings: { ...s.slaveSettings, ...patch } }));
const setSerial = (store: AppStore, patch: Partial<SlaveSerialSettings>) =>
  store.set((s) => ({ slaveSerial: { ...s.slaveSerial, ...patch } }));

function CountAndRefresh({ running }: { running: boolean }) {
  const { store } = usePage();
  const settings = useUi((s) => s.slaveSettings);
  return (
    <div class="pair">
      <NumberField
        label="Registers"
        testId="slave-count"
        value={settings.registerCount}
        disabled={running}
        onChange={(registerCount) => setSettings(store, { registerCount })}
      />
      <NumberField
        label="Refresh (ms)"
        testId="slave-refresh"
        value={settings.refreshMs}
        min={MIN_REFRESH_MS}
        step={100}
        onChange={(refreshMs) => setSettings(store, { refreshMs })}
      />
    </div>
  );
}

const TCP_NUMBERS = [
  ['TCP Port', 'slave-port', 'port', PORT_LIMIT],
  ['Unit ID', 'slave-unit', 'unitId', UNIT_ID_LIMIT],
] as const;

function TcpFields({ running }: { running: boolean }) {
  const { store } = usePage();
  const settings = useUi((s) => s.slaveSettings);
  return (
    <section class="group" data-testid="slave-tcp">
      <h3>Slave Server</h3>
      <div class="pair">
        {TCP_NUMBERS.map(([label, testId, key, limit]) => (
          <NumberField
            key={key}
            label={label}
            testId={testId}
            value={settings[key]}
            disabled={running}
            error={limitError(limit, settings[key])}
            onChange={(n) => setSettings(store, { [key]: n })}
          />
        ))}
      </div>
      <label class="check">
        <input
          type="checkbox"
          data-testid="slave-any-unit"
          checked={settings.answerAnyUnit ?? true}
          disabled={running}
          onChange={(e) => setSettings(store, { answerAnyUnit: e.currentTarget.checked })}
        />
        Answer any unit id
      </label>
      <CountAndRefresh running={running} />
    </section>
  );
}

function RtuFields({ running }: { running: boolean }) {
  const { store } = usePage();
  const serial = useUi((s) => s.slaveSerial);
  const unitId = useUi((s) => s.slaveSettings.unitId);
  const ports = useUi((s) => s.serialPorts);
  const portOptions = [{ value: '', label: 'Select port...' }, ...ports.map((p) => ({ value: p, label: p }))];
  return (
    <section class="group" data-testid="slave-rtu">
      <h3>Slave RTU</h3>
      <SelectField label="Serial Port" testId="slave-rtu-port" value={serial.port} options={portOptions} disabled={running} onChange={(port) => setSerial(store, { port })} />
      <SerialLineFields testIdPrefix="slave-rtu" line={serial} disabled={running} onChange={(patch) => setSerial(store, patch)} />
      {/* A serial slave answers only its own address: the line is shared. */}
      <NumberField label="Unit ID" testId="slave-rtu-unit" value={unitId} disabled={running} onChange={(unitId) => setSettings(store, { unitId })} />
      <CountAndRefresh running={running} />
    </section>
  );
}

export function SlaveSettings() {
  const { slave, store } = usePage();
  const transport = useUi((s) => s.slaveTransport);
  const running = useUi((s) => s.slaveRunning);
  const count = useUi((s) => s.slaveRegisters.length);
  // The decoded view has nothing to type into; the tables' tabs do.
  const decoded = useUi((s) => shownSlaveTab(s) === 'template');
  return (
    <>
      <Segmented segments={TRANSPORTS} value={transport} onChange={(t) => store.set({ slaveTransport: t })} testId="slave-transport" />
      {transport === 'tcp' ? <TcpFields running={running} /> : <RtuFields running={running} />}
      {running ? (
        <button class="btn btn-block btn-danger" data-testid="slave-stop" onClick={() => void slave.stop()}>
          Stop Server
        </button>
      ) : (
        <button class="btn btn-block" data-testid="slave-start" onClick={() => void slave.start()}>
          Start Server
        </button>
      )}
      {running && (
        <section class="group" data-testid="slave-summary">
          <h3 data-testid="slave-count-heading">{`Registers (${formatCount(count)})`}</h3>
          <p class="muted small slave-hint" data-testid="slave-hint">
            {decoded
              ? "The Template tab only reads and locks; edit registers in the tables' own tabs."
              : 'Tap any register to edit its value.'}{' '}
            External masters can read and write all four tables (FC01–06, FC15, FC16).
          </p>
        </section>
      )}
    </>
  );
}
