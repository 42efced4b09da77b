// The trend chart's part of the window state: the rows followed and the time shown.
import type { TrendSeries } from '../shared/records';

export interface TrendState {
  trends: readonly TrendSeries[];
  trendWindow: number;
}

export const INITIAL_TREND: TrendState = { trends: [], trendWindow: 60 };
