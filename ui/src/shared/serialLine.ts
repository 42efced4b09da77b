// A serial form's settings in the back end's words.
import type { SlaveSerialSettings } from '../shell/appState';
import type { SerialLineConfig } from '../wire';

/** A serial form's line settings as the back end's serial commands take them. */
export function serialConfig(line: SlaveSerialSettings): SerialLineConfig {
  return {
    port_name: line.port,
    baud_rate: line.baudRate,
    data_bits: line.dataBits,
    stop_bits: line.stopBits,
    parity: line.parity,
  };
}
