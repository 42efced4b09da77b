// Each device's state at a glance in the list: disabled, or its connection's state with
// the countdown of a lost one.
import { connectionStatus, type StatusTone } from '../master/connectionStatus';
import type { DeviceRecord, DeviceSlice } from './deviceState';

export interface DeviceGlance {
  text: string;
  tone: StatusTone | 'disabled';
}

export function deviceGlance(record: Pick<DeviceRecord, 'enabled'>, slice: Pick<DeviceSlice, 'session'>, now: number): DeviceGlance {
  const status = connectionStatus(slice.session, now);
  if (!record.enabled) return { text: slice.session.connected ? 'Polling off' : 'Disabled', tone: 'disabled' };
  return status;
}
