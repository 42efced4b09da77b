// Slave mode's left area: the transport, the TCP or serial settings (over TCP with who
// reaches the slave: where it listens, the masters let in, read-only), Start and Stop,
// and while running the number of registers read and the units served.
import { useEffect } from 'preact/hooks';
import { limitError, PORT_LIMIT, UNIT_ID_LIMIT } from '../shared/fieldLimits';
import { FieldError } from '../shared/views/FieldError';
import { NumberField } from '../shared/views/NumberField';
import { Segmented } from '../shared/views/Segmented';
import { SelectField, SerialLineFields } from '../shared/views/SerialLineFields';
import type { AppStore } from '../shell/appState';
import { shownSlaveTab, type SlaveSerialSettings, type SlaveSettings as Settings } from './slaveState';
import type { Transport } from '../shared/records';
import { usePage, useUi } from '../shell/context';
import { MIN_REFRESH_MS } from './refreshLoop';
import { formatCount } from '../shared/count';
import { allowedMastersError, BIND_ALL, bindChoices, reachText } from './slaveReach';
import { slaveStatusWords, type SlaveStatusWords } from './slaveStatus';
import { SlaveUnits } from './SlaveUnits';

/** "Listening on 0.0.0.0:5020, reachable from the network"; null for a serial line. */
const listeningLine = (w: SlaveStatusWords) => (w.reach === null ? null : `${w.state}, ${reachText(w.reach === 'network')}`);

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

// The form's choice of where to listen and whom to let in. The machine's addresses are
// asked for each time the form is shown: an interface may have come up meanwhile.
function ReachFields({ running }: { running: boolean }) {
  const { slave, store } = usePage();
  const settings = useUi((s) => s.slaveSettings);
  const local = useUi((s) => s.localAddresses);
  useEffect(() => void slave.listAddresses(), [slave]);
  const bindAddr = settings.bindAddr ?? BIND_ALL;
  const allowed = settings.allowedMasters ?? '';
  const allowedError = allowedMastersError(allowed);
  return (
    <>
      <SelectField
        label="Listen on"
        testId="slave-bind"
        value={bindAddr}
        options={bindChoices(local, bindAddr)}
        disabled={running}
        onChange={(bindAddr) => setSettings(store, { bindAddr })}
      />
      <label class="field">
        <span class="field-label">Allowed masters</span>
        <input
          type="text"
          data-testid="slave-allowed"
          placeholder="Anyone (comma-separated IPs)"
          value={allowed}
          disabled={running}
          aria-invalid={allowedError ? 'true' : undefined}
          onInput={(e) => setSettings(store, { allowedMasters: e.currentTarget.value })}
        />
        <FieldError testId="slave-allowed-error" error={allowedError} />
      </label>
      <label class="check">
        <input
          type="checkbox"
          data-testid="slave-read-only"
          checked={settings.readOnly ?? false}
          disabled={running}
          onChange={(e) => setSettings(store, { readOnly: e.currentTarget.checked })}
        />
        Read-only
      </label>
    </>
  );
}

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
      <ReachFields running={running} />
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
  const readOnly = useUi((s) => s.slaveTransport === 'tcp' && (s.slaveSettings.readOnly ?? false));
  const listening = useUi((s) => listeningLine(slaveStatusWords(s)));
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
          {listening && (
            <p class="small slave-hint slave-listening" data-testid="slave-listening">
              {listening}
            </p>
          )}
          <p class="muted small slave-hint" data-testid="slave-hint">
            {decoded
              ? "The Template tab only reads and locks; edit registers in the tables' own tabs."
              : 'Tap any register to edit its value.'}{' '}
            {readOnly
              ? 'External masters can read all four tables; their writes are refused (exception 01).'
              : 'External masters can read and write all four tables (FC01–06, FC15, FC16).'}
          </p>
        </section>
      )}
      {running && <SlaveUnits />}
    </>
  );
}
