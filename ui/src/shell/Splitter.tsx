// A 4 px bar that resizes the panel it governs while the pointer button is held.
import { useState } from 'preact/hooks';
import type { UiState } from './appState';
import { usePage } from './context';
import { draggedSize, fitPanels, type Splitter as Which } from './layout';

const SIZE_KEY: Record<Which, 'leftWidth' | 'rightWidth' | 'dataHeight'> = {
  left: 'leftWidth',
  right: 'rightWidth',
  data: 'dataHeight',
};

const viewport = () => ({ width: window.innerWidth, height: window.innerHeight });

export function Splitter({ which }: { which: Which }) {
  const { store } = usePage();
  const [dragging, setDragging] = useState(false);
  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const key = SIZE_KEY[which];
    // The drag starts from what is drawn, which a small window may have narrowed.
    const start = { x: e.clientX, y: e.clientY, sizes: fitPanels(store.get(), viewport()) };
    setDragging(true);
    const move = (m: PointerEvent) => {
      const size = draggedSize(which, start.sizes, m.clientX - start.x, m.clientY - start.y, viewport());
      if (size !== store.get()[key]) store.set({ [key]: size } as Partial<UiState>);
    };
    const up = () => {
      setDragging(false);
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
  };
  const axis = which === 'data' ? 'horizontal' : 'vertical';
  return (
    <div
      class={`splitter ${axis} ${dragging ? 'dragging' : ''}`}
      data-testid={`splitter-${which}`}
      onPointerDown={onPointerDown}
    />
  );
}
