// The communication log panel: the newest lines of the event log (in slave mode those
// of the chosen kind), click-to-copy lines, Copy All and CSV export of the whole list,
// and Clear.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useStoreAtMost } from '../shared/store';
import type { UiState } from '../shell/appState';
import { usePage, useUi } from '../shell/context';
import {
  COPIED_NOTICE,
  COPY_ALL_NOTICE_MS,
  copyAllText,
  EMPTY_LOG_TEXT,
  hiddenEntriesText,
  LINE_COPIED_MS,
  LOG_LABELS,
  logCsvFileName,
  logCsvText,
  logLineText,
  shortTime,
  VISIBLE_LOG_LINES,
} from './eventLogCsv';
import { clearLog } from './log';
import { filteredLog, LOG_FILTERS, type LogFilter } from './logFilter';
import { deviceLogLines } from '../devices/byDevice';
import { DeviceFilter } from '../devices/DeviceFilter';
import { useSaveFile } from './useSaveFile';

const logVersionOf = (s: UiState) => s.logVersion;

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** A value that falls back to null after its time; a newer value restarts the timer. */
function useTransient<T>(): [T | null, (value: T, ms: number) => void] {
  const [value, setValue] = useState<T | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current !== null) clearTimeout(timer.current);
  }, []);
  const show = (v: T, ms: number) => {
    if (timer.current !== null) clearTimeout(timer.current);
    setValue(() => v);
    timer.current = setTimeout(() => {
      timer.current = null;
      setValue(null);
    }, ms);
  };
  return [value, show];
}

const NO_MATCHING_LINES = 'No lines of this kind';

// Under a slave's load a batch of lines comes every frame or two; redrawing 500 lines for
// each kept the web process building and dropping layout (150-250 MiB more PSS at 2,000
// lines a second) for lines that scroll past faster than anyone reads them. A quiet log draws its first few changes at once (a
// connect's three lines), a busy one about four times a second.
const LOG_REDRAW_SPACING_MS = 250;
const LOG_REDRAW_BURST = 4;

export function CommLog() {
  const { store } = usePage();
  const version = useStoreAtMost(store, logVersionOf, LOG_REDRAW_SPACING_MS, LOG_REDRAW_BURST);
  const log = store.get().log;
  const body = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const [notice, showNotice] = useTransient<string>();
  // The copied line, by its sequence number (not its position, which shifts as lines arrive).
  const [copied, markCopied] = useTransient<number>();
  const slaveMode = useUi((s) => s.mode === 'slave');
  const filter = useUi((s) => (s.mode === 'slave' ? s.logFilter : 'all'));
  // Each mode shows its own lines: a slave's ticks never crowd the master's log.
  const side = slaveMode ? 'slave' : 'master';
  // Lines by their position in the ring. A filter reads the whole ring, so it runs again
  // only for new lines or another filter, not for every redraw (a copied mark, a notice).
  // In master mode with several devices, the lines of one device (and the page's own) or all.
  const device = useUi((s) => (s.mode === 'master' && s.deviceFilter !== null ? s.devices[s.deviceFilter]?.name ?? null : null));
  const others = useUi((s) => s.deviceOrder.map((id) => s.devices[id]!.name).join('\n'));
  const { hidden, positions } = useMemo(
    () =>
      device === null
        ? filteredLog(log, filter, undefined, side)
        : deviceLogLines(log, device, others.split('\n').filter((n) => n !== device), VISIBLE_LOG_LINES, side),
    [log, version, filter, side, device, others],
  );

  useLayoutEffect(() => {
    const el = body.current;
    if (el) el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
  }, [version]);

  // A press anywhere outside the open menu closes it.
  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (e: PointerEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) setMenuOpen(false);
    };
    document.addEventListener('pointerdown', onDown, true);
    return () => document.removeEventListener('pointerdown', onDown, true);
  }, [menuOpen]);

  const copyAll = async () => {
    setMenuOpen(false);
    if (await copyText(copyAllText(store.get().log.entries()))) showNotice(COPIED_NOTICE, COPY_ALL_NOTICE_MS);
  };

  const saving = useSaveFile();
  const exportCsv = () => {
    setMenuOpen(false);
    void saving.save('Export the log as CSV', logCsvFileName(Date.now()), logCsvText(store.get().log.entries()));
  };

  return (
    <section class="comm-log" data-testid="comm-log">
      <div class="panel-head">
        <h3>Communication Log</h3>
        <div class="log-actions">
          {!slaveMode && <DeviceFilter />}
          {slaveMode && (
            <select
              class="mini log-filter"
              data-testid="log-filter"
              aria-label="Show"
              value={filter}
              onChange={(e) => store.set({ logFilter: e.currentTarget.value as LogFilter })}
            >
              {LOG_FILTERS.map((f) => (
                <option key={f.value} value={f.value}>
                  {f.label}
                </option>
              ))}
            </select>
          )}
          {(notice ?? saving.notice) && (
            <span class="log-notice" data-testid="log-notice">
              {notice ?? saving.notice}
            </span>
          )}
          {log.size > 0 && (
            <>
              <button class="mini" data-testid="log-clear" onClick={() => clearLog(store)}>
                Clear
              </button>
              <div class="menu-anchor" ref={menuRef}>
                <button class="mini" data-testid="log-export" onClick={() => setMenuOpen(!menuOpen)}>
                  Export
                </button>
                {menuOpen && (
                  <div class="menu" role="menu" data-testid="log-export-menu">
                    <button role="menuitem" data-testid="log-copy-all" onClick={() => void copyAll()}>
                      Copy All to Clipboard
                    </button>
                    <button role="menuitem" data-testid="log-export-csv" onClick={exportCsv}>
                      Export to CSV
                    </button>
                  </div>
                )}
              </div>
            </>
          )}
        </div>
      </div>
      <div class="log-body mono" ref={body} data-testid="log-body">
        {log.size === 0 ? (
          <div class="empty">{EMPTY_LOG_TEXT}</div>
        ) : positions.length === 0 ? (
          <div class="empty" data-testid="log-none">{NO_MATCHING_LINES}</div>
        ) : (
          <>
            {hidden > 0 && (
              <div class="log-hidden muted" data-testid="log-hidden">
                {hiddenEntriesText(hidden)}
              </div>
            )}
            {positions.map((p, i) => {
              const e = log.at(p)!;
              const sequence = log.firstSequence + p;
              return (
                <div
                  // By position: at the bound each new line moves every row up one place, and
                  // updating the rows' text in place is cheaper than moving keyed rows.
                  key={hidden + i}
                  class={`log-line ${e.direction}`}
                  data-testid="log-line"
                  data-direction={e.direction}
                  title="Click to copy"
                  onClick={async () => {
                    if (await copyText(logLineText(e))) markCopied(sequence, LINE_COPIED_MS);
                  }}
                >
                  <span class="muted">{shortTime(e.timestamp)}</span>
                  <span class="log-label">{LOG_LABELS[e.direction]}</span>
                  <span class="log-message">{e.message}</span>
                  {copied === sequence && (
                    <span class="log-copied" data-testid="log-copied">
                      Copied
                    </span>
                  )}
                </div>
              );
            })}
          </>
        )}
      </div>
    </section>
  );
}
