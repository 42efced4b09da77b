// The data logger on the store: the file comes from the chooser, every successful poll
// goes to the back end as one row, and a change of blocks starts the next numbered
// file. The page keeps only the file's name and the row count, so its memory stays flat
// however long the logger runs.
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import type { AppStore } from '../shell/appState';
import type { Files, Invoke, LoggerStatus } from '../wire';
import { LOGGER_FILE_NAME, loggerCells, loggerColumns, loggerStartedMessage, loggerStoppedMessage, shownLike, type LoggerView } from './logger';

export interface Logger {
  start(): Promise<void>;
  stop(): Promise<void>;
}

const sameNames = (tags: readonly { name: string }[], columns: readonly string[]) =>
  tags.length === columns.length && tags.every((t, i) => t.name === columns[i]);

function statusOf(value: unknown): LoggerStatus | null {
  const v = value as Partial<LoggerStatus> | null;
  return v && typeof v.file === 'string' && typeof v.rows === 'number' ? (v as LoggerStatus) : null;
}

export function createLogger(store: AppStore, invoke: Invoke, files: Files): Logger {
  let chosenShown = '';
  // Bumped by every start and stop: answers of an older run change nothing.
  let run = 0;
  let columns: string[] = [];

  const setView = (patch: Partial<LoggerView>) => store.set((s) => ({ logger: { ...s.logger, ...patch } }));
  const take = (mine: number, value: unknown) => {
    const status = statusOf(value);
    if (mine !== run || !status) return;
    setView({ running: status.running, rows: status.rows, file: shownLike(chosenShown, status.file) });
  };
  const failed = (mine: number, e: unknown) => {
    if (mine !== run) return;
    run++;
    setView({ running: false });
    appendLog(store, 'error', errorText(e));
  };

  store.subscribe((s, prev) => {
    if (!s.logger.running) return;
    const mine = run;
    if (s.blocks !== prev.blocks) {
      const next = loggerColumns(s.blocks);
      if (next.join('\n') !== columns.join('\n')) {
        columns = next;
        invoke('logger_roll', { columns: next }).then((v) => take(mine, v), (e) => failed(mine, e));
      }
    }
    // One row per successful poll read for the present columns (a poll of the blocks
    // before a change is not written under the new header).
    const { readings } = s.session;
    if (s.session.pollCount !== prev.session.pollCount && s.session.pollCount > 0 && sameNames(readings.tags, columns)) {
      invoke('logger_append', { time_ms: Date.now(), cells: loggerCells(readings) }).then(
        (v) => take(mine, v),
        (e) => failed(mine, e),
      );
    }
  });

  return {
    async start() {
      let file;
      try {
        file = await files.choose('Log values to file', LOGGER_FILE_NAME);
      } catch (e) {
        appendLog(store, 'error', errorText(e));
        return;
      }
      if (!file) return;
      const mine = ++run;
      chosenShown = file.shown;
      columns = loggerColumns(store.get().blocks);
      try {
        const status = await invoke('logger_start', { path: file.path, columns });
        if (mine !== run) return;
        setView({ running: true, rows: 0, file: file.shown });
        take(mine, status);
        appendLog(store, 'info', loggerStartedMessage(file.shown));
      } catch (e) {
        failed(mine, e);
      }
    },
    async stop() {
      run++;
      const mine = run;
      try {
        take(mine, await invoke('logger_stop', {}));
      } catch {
        // Stopped on the page whatever the back end answers.
      }
      setView({ running: false });
      appendLog(store, 'info', loggerStoppedMessage(store.get().logger));
    },
  };
}
