// The trend's two exports through the window's file chooser: its data as CSV and the
// chart as a PNG image. Each logs where the file went, or why it was not written.
import { appendLog } from '../log/log';
import { savedToMessage } from '../log/savedFiles';
import { errorText } from '../shared/errorText';
import type { AppStore } from '../shell/appState';
import type { ChosenFile, Files } from '../wire';
import { TREND_CSV_FILE, TREND_PNG_FILE, trendCsv } from './trendCsv';

async function saving(store: AppStore, save: () => Promise<ChosenFile | null>): Promise<void> {
  try {
    const saved = await save();
    if (saved) appendLog(store, 'info', savedToMessage(saved.shown));
  } catch (e) {
    appendLog(store, 'error', errorText(e));
  }
}

export function exportTrendCsv(store: AppStore, files: Files): Promise<void> {
  return saving(store, () => files.save('Export trend data', TREND_CSV_FILE, trendCsv(store.get().trends)));
}

/** `canvas` is the chart as drawn (lightweight-charts' takeScreenshot()). */
export function exportTrendPng(store: AppStore, files: Files, canvas: HTMLCanvasElement): Promise<void> {
  const base64 = canvas.toDataURL('image/png').replace(/^data:image\/png;base64,/, '');
  return saving(store, () => files.save('Export trend image', TREND_PNG_FILE, base64, true));
}
