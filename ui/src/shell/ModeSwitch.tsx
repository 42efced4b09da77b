import { Segmented } from '../shared/views/Segmented';
import type { Mode } from './appState';
import { usePage, useUi } from './context';

export function ModeSwitch() {
  const { store } = usePage();
  const mode = useUi((s) => s.mode);
  const running = useUi((s) => s.slaveRunning);
  const segments = [
    { value: 'master' as Mode, label: 'Master' },
    { value: 'slave' as Mode, label: running ? 'Slave ●' : 'Slave' },
  ];
  return <Segmented segments={segments} value={mode} onChange={(m) => store.set({ mode: m })} testId="mode" class="mode-switch" />;
}
