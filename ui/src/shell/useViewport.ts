// The window's inner size, kept current across resizes.
import { useEffect, useState } from 'preact/hooks';
import type { Viewport } from './layout';

const current = (): Viewport => ({ width: window.innerWidth, height: window.innerHeight });

export function useViewport(): Viewport {
  const [vp, setVp] = useState(current);
  useEffect(() => {
    const onResize = () => setVp((v) => (v.width === window.innerWidth && v.height === window.innerHeight ? v : current()));
    window.addEventListener('resize', onResize);
    onResize();
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return vp;
}
