// Which price scale each series is drawn on: one scale per unit, so that volts, amps
// and watts do not flatten each other. The first unit has the right axis, the second
// the left one (two axes in view at once); later units get scales of their own without
// an axis drawn, and the legend and the hover readout name their unit.
import type { TrendSeries } from '../shared/records';

export type AxisSide = 'right' | 'left' | 'overlay';

export interface SeriesAxis {
  scaleId: string;
  side: AxisSide;
  unit: string;
}

export function trendAxes(series: readonly Pick<TrendSeries, 'name' | 'unit'>[]): Map<string, SeriesAxis> {
  const units: string[] = [];
  const out = new Map<string, SeriesAxis>();
  for (const s of series) {
    const unit = s.unit ?? '';
    let at = units.indexOf(unit);
    if (at < 0) at = units.push(unit) - 1;
    const side: AxisSide = at === 0 ? 'right' : at === 1 ? 'left' : 'overlay';
    out.set(s.name, { scaleId: side === 'overlay' ? `unit:${unit}` : side, side, unit });
  }
  return out;
}

/**
 * The legend's words for a series: its name, its unit and the axis it is read on; a
 * series without a unit on the usual right axis is its name alone.
 */
export function legendText(name: string, axis: SeriesAxis | undefined): string {
  if (!axis || (axis.side === 'right' && !axis.unit)) return name;
  const where = axis.side === 'overlay' ? '' : `${axis.side} axis`;
  const parts = [axis.unit, where].filter(Boolean).join(', ');
  return parts ? `${name} (${parts})` : name;
}
