// What the layout's areas hold in each mode. The same components fill the wide
// layout's panels and the narrow layout's tabs, so switching keeps all state.
import { store, useUi } from '../state/instance';
import { BlockEditor } from './BlockEditor';
import { ConnectionForm } from './ConnectionForm';
import { ConnectionProfiles } from './ConnectionProfiles';
import { DecodedTable } from './DecodedTable';
import { DisplayGroup } from './DisplayGroup';
import { ModeSwitch } from './ModeSwitch';
import { NetworkScan } from './NetworkScan';
import { Segmented } from './Segmented';
import { SerialForm } from './SerialForm';
import { SlaveSettings } from './SlaveSettings';
import { SlaveData } from './SlaveTable';
import { TagTable } from './TagTable';
import { TemplatePanel } from './TemplatePanel';
import type { Transport } from '../state/appState';

const TRANSPORTS = [
  { value: 'tcp' as Transport, label: 'TCP' },
  { value: 'rtu' as Transport, label: 'RTU' },
];

export function LeftContent() {
  const mode = useUi((s) => s.mode);
  const transport = useUi((s) => s.masterTransport);
  return (
    <div class="left-content">
      <ModeSwitch />
      {mode === 'master' ? (
        <>
          <DisplayGroup />
          <NetworkScan />
          <ConnectionProfiles />
          <Segmented segments={TRANSPORTS} value={transport} onChange={(t) => store.set({ masterTransport: t })} testId="transport" />
          {transport === 'tcp' ? <ConnectionForm /> : <SerialForm />}
        </>
      ) : (
        <SlaveSettings />
      )}
    </div>
  );
}

export function DataContent() {
  const mode = useUi((s) => s.mode);
  // While the server runs with a template loaded, its registers show decoded by it.
  const decoded = useUi((s) => s.slaveRunning && s.sim.template !== null);
  if (mode === 'master') return <TagTable />;
  return decoded ? <DecodedTable /> : <SlaveData />;
}

export function RightContent() {
  const mode = useUi((s) => s.mode);
  if (mode === 'master') return <BlockEditor />;
  return <TemplatePanel />;
}
