// The window keys (./windowKeys) while the page shows and no dialog is open: a dialog
// has its own keys.
import { useEffect } from 'preact/hooks';
import { usePage } from './context';
import { isField, windowKeyOf } from './windowKeys';

export function useWindowKeys(): void {
  const { store, master } = usePage();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const key = windowKeyOf({ key: e.key, ctrlKey: e.ctrlKey, metaKey: e.metaKey, altKey: e.altKey, shiftKey: e.shiftKey, inField: isField(e.target) });
      if (!key) return;
      const s = store.get();
      if (s.writeTarget || s.confirm || s.closeQuestion || s.aboutOpen) return;
      e.preventDefault();
      if (e.repeat) return;
      if (key === 'connect') {
        if (s.mode !== 'master') return;
        if (s.session.connecting) master.cancel();
        else void (s.session.connected ? master.disconnect() : master.connect());
      } else if (key === 'find') {
        if (s.mode !== 'master') return;
        if (s.narrow) store.set({ narrowTab: 'data' });
        // Drawn on the next frame when the narrow layout had another tab up.
        requestAnimationFrame(() => (document.querySelector('[data-testid=tag-find]') as HTMLInputElement | null)?.select());
      } else if (s.mode === 'master' && s.blocks.length > 0) {
        const index = Math.min(s.selectedBlock, s.blocks.length - 1);
        store.set({ confirm: { kind: 'remove-block', index, name: s.blocks[index]!.name } });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
