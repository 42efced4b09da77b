// Each device's state at a glance in the list: disabled, or its connection's state with
// the countdown of a lost one, short enough to leave the name room; the whole line is
// the state's tooltip.
import { connectionStatus, type StatusTone } from '../master/connectionStatus';
import type { DeviceRecord, DeviceSlice } from './deviceState';

export interface DeviceGlance {
  text: string;
  /** The status bar's words for it. */
  title: string;
  tone: StatusTone | 'disabled';
}

export function deviceGlance(record: Pick<DeviceRecord, 'enabled'>, slice: Pick<DeviceSlice, 'session'>, now: number): DeviceGlance {
  const status = connectionStatus(slice.session, now);
  if (!record.enabled) {
    const text = slice.session.connected ? 'Polling off' : 'Disabled';
    return { text, title: `${text}: check the box to poll this device`, tone: 'disabled' };
  }
  const link = slice.session.link;
  if (status.tone === 'lost' && link?.retryAt != null) {
    const seconds = Math.ceil((link.retryAt - now) / 1000);
    return { text: seconds > 0 ? `Lost · ${seconds} s` : 'Lost · retrying', title: status.text, tone: 'lost' };
  }
  if (status.tone === 'lost') return { text: 'Lost', title: status.text, tone: 'lost' };
  return { ...status, title: status.text };
}
