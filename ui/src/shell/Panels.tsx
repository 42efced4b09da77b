// What the layout's areas hold in each mode. The same components fill the wide
// layout's panels and the narrow layout's tabs, so switching keeps all state.
import { BlockEditor } from '../blocks/BlockEditor';
import { DeviceList } from '../devices/DeviceList';
import { LoggerControl } from '../logger/LoggerControl';
import { ConnectionForm } from '../master/ConnectionForm';
import { sessionOwnsForm } from '../master/liveDevice';
import { SerialForm } from '../master/SerialForm';
import { ConnectionProfiles } from '../profiles/ConnectionProfiles';
import { NetworkScan } from '../scan/NetworkScan';
import { Segmented } from '../shared/views/Segmented';
import { DisplayGroup } from '../tags/DisplayGroup';
import { TagTable } from '../tags/TagTable';
import { shownSlaveTab } from '../slave/slaveState';
import type { Transport } from '../shared/records';
import { usePage, useUi } from './context';
import { LazyDecodedTable, LazySlaveData, LazySlaveSettings, LazySlaveTabs, LazyTemplatePanel } from './lazyViews';
import { ModeSwitch } from './ModeSwitch';

const TRANSPORTS = [
  { value: 'tcp' as Transport, label: 'TCP' },
  { value: 'rtu' as Transport, label: 'RTU' },
];

export function LeftContent() {
  const { store } = usePage();
  const mode = useUi((s) => s.mode);
  const transport = useUi((s) => s.masterTransport);
  // The form a live session was started from stays in view.
  const owned = useUi((s) => sessionOwnsForm(s.session));
  // The device list, then the selected device's connection, then how values show, the logger, the saved profiles and the scan:
  // what a session needs is within the first screen at 1366×768. The blocks have the
  // right panel (or their own tab in the narrow layout).
  return (
    <div class="left-content">
      <ModeSwitch />
      {mode === 'master' ? (
        <>
          <DeviceList />
          <Segmented
            segments={TRANSPORTS}
            value={transport}
            onChange={(t) => store.set({ masterTransport: t })}
            testId="transport"
            disabled={owned}
          />
          {transport === 'tcp' ? <ConnectionForm /> : <SerialForm />}
          <DisplayGroup />
          <LoggerControl />
          <ConnectionProfiles />
          <NetworkScan />
        </>
      ) : (
        <LazySlaveSettings.View />
      )}
    </div>
  );
}

export function DataContent() {
  const mode = useUi((s) => s.mode);
  const running = useUi((s) => s.slaveRunning);
  // A loaded template's tab shows the holding registers decoded by it.
  const decoded = useUi((s) => shownSlaveTab(s) === 'template');
  if (mode === 'master') return <TagTable />;
  if (!running) return <LazySlaveData.View />;
  return (
    <div class="slave-data">
      <LazySlaveTabs.View />
      {decoded ? <LazyDecodedTable.View /> : <LazySlaveData.View />}
    </div>
  );
}

export function RightContent() {
  const mode = useUi((s) => s.mode);
  if (mode === 'master') return <BlockEditor />;
  return <LazyTemplatePanel.View />;
}
