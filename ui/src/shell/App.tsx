import { useEffect } from 'preact/hooks';
import { WriteDialog } from '../master/WriteDialog';
import { CloseQuestion } from '../workspace/CloseQuestion';
import { useWorkspaceShortcuts } from '../workspace/useWorkspaceShortcuts';
import { AboutPanel } from './AboutPanel';
import { isSwitchQuestion, NARROW_BELOW } from './appState';
import { setSession } from '../master/masterState';
import { ConfirmRemoval } from './ConfirmRemoval';
import { ConfirmSwitch } from './ConfirmSwitch';
import { usePage, useUi } from './context';
import { Layout } from './Layout';
import { useWindowKeys } from './useWindowKeys';
import { quietTooltips } from './quietTooltips';

export function App() {
  const { master, store } = usePage();
  const aboutOpen = useUi((s) => s.aboutOpen);
  const confirm = useUi((s) => s.confirm);
  const writeTarget = useUi((s) => s.writeTarget);
  const mode = useUi((s) => s.mode);
  const masterTransport = useUi((s) => s.masterTransport);
  const slaveTransport = useUi((s) => s.slaveTransport);
  const writeError = useUi((s) => s.session.writeError);
  const closeQuestion = useUi((s) => s.closeQuestion);
  useWorkspaceShortcuts();
  useWindowKeys();
  useEffect(() => quietTooltips(document), []);

  useEffect(() => {
    const onResize = () => {
      const narrow = window.innerWidth < NARROW_BELOW;
      if (narrow !== store.get().narrow) store.set({ narrow });
    };
    window.addEventListener('resize', onResize);
    onResize();
    return () => window.removeEventListener('resize', onResize);
  }, []);

  // A failed write stays in the status bar until the user's next press or key.
  useEffect(() => {
    if (!writeError) return;
    const clear = () => setSession(store, { writeError: null });
    document.addEventListener('pointerdown', clear, true);
    document.addEventListener('keydown', clear, true);
    return () => {
      document.removeEventListener('pointerdown', clear, true);
      document.removeEventListener('keydown', clear, true);
    };
  }, [writeError]);

  // The port list is fetched whenever a serial form comes into view.
  const serialShown = (mode === 'master' && masterTransport === 'rtu') || (mode === 'slave' && slaveTransport === 'rtu');
  useEffect(() => {
    if (serialShown) void master.refreshSerialPorts();
  }, [mode, masterTransport, slaveTransport]);

  return (
    <>
      <Layout />
      {writeTarget && <WriteDialog key={writeTarget.name + writeTarget.address} target={writeTarget} />}
      {aboutOpen && <AboutPanel />}
      {confirm && (isSwitchQuestion(confirm) ? <ConfirmSwitch question={confirm} /> : <ConfirmRemoval confirm={confirm} />)}
      {closeQuestion && <CloseQuestion />}
    </>
  );
}
