// The status bar's "Retry now" button, there only while the device is lost.
import { useState } from 'preact/hooks';
import { usePage, useUi } from '../shell/context';
import { retryNow, retryNowShown } from './retryNow';

export function RetryNow() {
  const { store, backEnd } = usePage();
  const shown = useUi((s) => retryNowShown(s.mode, s.session));
  const [asking, setAsking] = useState(false);
  if (!shown) return null;
  const ask = async () => {
    setAsking(true);
    await retryNow(store, backEnd.invoke);
    setAsking(false);
  };
  return (
    <button class="btn retry-now" data-testid="retry-now" disabled={asking} title="Try to reconnect now instead of waiting for the next try" onClick={() => void ask()}>
      Retry now
    </button>
  );
}
