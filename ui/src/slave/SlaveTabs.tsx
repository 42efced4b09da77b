// The slave's data tabs: the loaded template's decoded view (while there is one), then
// one tab per table.
import { Segmented } from '../shared/views/Segmented';
import { shownSlaveTab, type SlaveTab } from './slaveState';
import { usePage, useUi } from '../shell/context';
import { AREA_TABS } from './slaveRegisters';

const TEMPLATE_TAB = { value: 'template' as SlaveTab, label: 'Template' };
const TABLE_TABS = AREA_TABS.map((t) => ({ value: t.area as SlaveTab, label: t.label }));

export function SlaveTabs() {
  const { store } = usePage();
  const hasTemplate = useUi((s) => s.sim.template !== null);
  const tab = useUi(shownSlaveTab);
  const segments = hasTemplate ? [TEMPLATE_TAB, ...TABLE_TABS] : TABLE_TABS;
  return (
    <Segmented class="slave-tabs" segments={segments} value={tab} testId="slave-tab" onChange={(slaveTab) => store.set({ slaveTab })} />
  );
}
