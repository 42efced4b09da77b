// The status bar in slave mode: the slave's own state, who reaches it, and its figures. Each text is
// selected on its own, so the bar redraws only when one of them changes.
import { useUi } from '../shell/context';
import { slaveStatusWords } from './slaveStatus';

export function SlaveStatusBar() {
  const running = useUi((s) => s.slaveRunning);
  const state = useUi((s) => slaveStatusWords(s).state);
  const reach = useUi((s) => slaveStatusWords(s).reach);
  const readOnly = useUi((s) => slaveStatusWords(s).readOnly);
  const masters = useUi((s) => slaveStatusWords(s).masters);
  const rate = useUi((s) => slaveStatusWords(s).rate);
  const tone = running ? 'on' : 'off';
  return (
    <footer class="status-bar" data-testid="status-bar">
      <span class={`dot ${tone}`} />
      <span class="status-state" data-testid="status-state" data-tone={tone}>
        {state}
      </span>
      {reach && (
        <span
          class="status-reach"
          data-testid="status-reach"
          data-reach={reach === 'network' ? 'network' : 'local'}
          title={reach === 'network' ? 'Masters elsewhere on the network can reach this slave' : 'Only programs on this machine can reach this slave'}
        >
          {reach}
        </span>
      )}
      {readOnly && (
        <span class="status-reach" data-testid="status-read-only" title="Masters' writes are refused with exception 01">
          {readOnly}
        </span>
      )}
      {masters && (
        <span class="mono" data-testid="status-masters">
          {masters}
        </span>
      )}
      {rate && (
        <span class="mono" data-testid="status-rate">
          {rate}
        </span>
      )}
    </footer>
  );
}
