// A serial form's settings in the back end's words.
import type { SerialLineConfig } from '../wire';

export type Parity = 'none' | 'even' | 'odd';

/** A serial line as the forms hold it. */
export interface SerialLineSettings {
  port: string;
  baudRate: number;
  dataBits: number;
  stopBits: number;
  parity: Parity;
}

/** A serial form's line settings as the back end's serial commands take them. */
export function serialConfig(line: SerialLineSettings): SerialLineConfig {
  return {
    port_name: line.port,
    baud_rate: line.baudRate,
    data_bits: line.dataBits,
    stop_bits: line.stopBits,
    parity: line.parity,
  };
}
