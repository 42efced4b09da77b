// The Watch view: pinned tags of any devices in one table, each with its age.
import { VIEW_REDRAW_MS } from '../shared/store';
import { usePage, useUiAtMost } from '../shell/context';
import { togglePin, watchRows } from './watch';

export const EMPTY_WATCH_TEXT = 'Pin a tag with ☆ in the tag table to watch it here, from any device';

export function WatchView() {
  const { store } = usePage();
  // Any change redraws, paced: the values and their ages move with every device's polls.
  const state = useUiAtMost((s) => s, VIEW_REDRAW_MS);
  const shown = watchRows(state, Date.now());
  if (shown.length === 0) {
    return (
      <div class="empty" data-testid="watch-empty">
        {EMPTY_WATCH_TEXT}
      </div>
    );
  }
  return (
    <table class="watch-table" data-testid="watch-table">
      <thead>
        <tr>
          <th>Device</th>
          <th>Name</th>
          <th class="c-value">Value</th>
          <th>Unit</th>
          <th>Age</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {shown.map((r) => (
          <tr key={`${r.device}/${r.tag}`} class={r.stale ? 'stale' : ''} data-testid="watch-row" data-device={r.device} data-stale={r.stale ? 'true' : undefined}>
            <td class="c-device">{r.deviceName}</td>
            <td class="c-name">{r.tag}</td>
            <td class="c-value mono" data-testid="watch-value">
              {r.value}
            </td>
            <td>{r.unit}</td>
            <td class="mono" data-testid="watch-age">
              {r.ageS === null ? '—' : `${r.ageS} s`}
            </td>
            <td>
              <button class="mini" title="Unpin" data-testid="watch-unpin" onClick={() => togglePin(store, r.tag, r.device)}>
                ✕
              </button>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
