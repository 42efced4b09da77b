// Slave mode's data area for one table: its entries as last read, 50 to a page. A
// register has a Decimal field written when the user commits it (Enter, or leaving the
// field); a coil or discrete input is a 0/1 toggle.
import { Component } from 'preact';
import { useLayoutEffect } from 'preact/hooks';
import { hex4 } from '../shared/format';
import { measureSlaveApplied } from '../shared/perf';
import { usePage, useUi } from '../shell/context';
import type { SlaveArea } from '../wire';
import { shownUnit } from '../shell/appState';
import { editValue, isBitArea, pageHeader, pageView } from './slaveRegisters';

interface RowProps {
  address: number;
  value: number;
  area: SlaveArea;
  onWrite: (address: number, value: number, area: SlaveArea) => Promise<void>;
}

// What the row shows until the write it committed has been answered: a refresh that
// lands meanwhile would otherwise show the word from before.
abstract class CommittingRow extends Component<RowProps> {
  protected committed: number | null = null;

  shouldComponentUpdate(next: RowProps) {
    return next.value !== this.props.value || next.address !== this.props.address || next.area !== this.props.area;
  }

  protected shownValue(): number {
    return this.committed ?? this.props.value;
  }

  protected commit(value: number) {
    this.committed = value;
    void this.props.onWrite(this.props.address, value, this.props.area).then(() => {
      if (this.committed === value) this.committed = null;
      this.settled();
    });
  }

  protected abstract settled(): void;
}

// The field is left to the user while it has the focus, so a refresh does not overwrite
// what is being typed. A keystroke that makes the text no register value is undone;
// Enter or leaving the field writes the value, Escape goes back to the register's.
class RegisterRow extends CommittingRow {
  private field: HTMLInputElement | null = null;
  private accepted = '';

  componentDidMount() {
    this.show();
  }

  componentDidUpdate() {
    this.show();
  }

  protected settled() {
    this.show();
  }

  private show() {
    const f = this.field;
    if (!f || document.activeElement === f) return;
    this.accepted = String(this.shownValue());
    f.value = this.accepted;
  }

  private onInput = (e: Event) => {
    const f = e.currentTarget as HTMLInputElement;
    if (f.value.trim() !== '' && editValue(f.value) === null) f.value = this.accepted;
    else this.accepted = f.value;
  };

  private commitField() {
    const f = this.field;
    if (!f) return;
    const value = editValue(f.value);
    if (value !== null && value !== this.shownValue()) this.commit(value);
  }

  private onKeyDown = (e: KeyboardEvent) => {
    const f = e.currentTarget as HTMLInputElement;
    if (e.key === 'Enter') {
      this.commitField();
      f.select();
    } else if (e.key === 'Escape') {
      f.value = String(this.shownValue());
      this.accepted = f.value;
    }
  };

  private onBlur = () => {
    this.commitField();
    this.show();
  };

  render({ address, value }: RowProps) {
    return (
      <tr class={address % 2 ? 'odd' : ''} data-testid="slave-row">
        <td class="c-addr mono">{address}</td>
        <td class="c-hex mono">{`0x${hex4(this.committed ?? value)}`}</td>
        <td class="c-dec">
          <input
            ref={(el) => {
              this.field = el;
            }}
            class="mono reg-field"
            type="text"
            inputMode="numeric"
            enterKeyHint="done"
            data-testid="slave-reg-field"
            data-address={address}
            onInput={this.onInput}
            onKeyDown={this.onKeyDown}
            onBlur={this.onBlur}
          />
        </td>
      </tr>
    );
  }
}

class BitRow extends CommittingRow {
  protected settled() {
    this.forceUpdate();
  }

  render({ address }: RowProps) {
    const on = this.shownValue() !== 0;
    return (
      <tr class={address % 2 ? 'odd' : ''} data-testid="slave-row">
        <td class="c-addr mono">{address}</td>
        <td class="c-bit">
          <button
            type="button"
            class={`bit-toggle mono ${on ? 'on' : ''}`}
            role="switch"
            aria-checked={on}
            data-testid="slave-bit-toggle"
            data-address={address}
            data-value={on ? '1' : '0'}
            onClick={() => {
              this.commit(on ? 0 : 1);
              this.forceUpdate();
            }}
          >
            {on ? '1 ON' : '0 OFF'}
          </button>
        </td>
      </tr>
    );
  }
}

function Pager({ page, pages }: { page: number; pages: number }) {
  const { store } = usePage();
  const go = (to: number) => store.set({ slavePage: to });
  return (
    <div class="pager" data-testid="slave-pager">
      <button class="btn btn-outline mini" data-testid="slave-prev" disabled={page === 0} onClick={() => go(page - 1)}>
        Prev
      </button>
      <span class="mono" data-testid="slave-page">{`${page + 1} / ${pages}`}</span>
      <button class="btn btn-outline mini" data-testid="slave-next" disabled={page >= pages - 1} onClick={() => go(page + 1)}>
        Next
      </button>
    </div>
  );
}

function RegisterTable() {
  const { slave } = usePage();
  const onWrite = (address: number, value: number, area: SlaveArea) => slave.write(address, value, area);
  const area: SlaveArea = useUi((s) => (s.slaveTab === 'template' ? 'holding' : s.slaveTab));
  const holding = useUi((s) => s.slaveRegisters);
  const other = useUi((s) => s.slaveAreaTable);
  const registers = area === 'holding' ? holding : other?.area === area ? other.words : null;
  const page = useUi((s) => s.slavePage);
  // Named only while several units are served: whose tables these are.
  const unit = useUi((s) => (s.slaveUnits.length > 1 ? shownUnit(s) : null));
  useLayoutEffect(() => measureSlaveApplied());
  if (registers === null) {
    return (
      <div class="empty" data-testid="slave-table">
        Reading…
      </div>
    );
  }
  const total = registers.length;
  const view = pageView(page, total);
  const bits = isBitArea(area);
  const Row = bits ? BitRow : RegisterRow;
  const rows = [];
  for (let a = view.first; a < view.end; a++)
    rows.push(<Row key={`${area}:${a}`} address={a} value={registers[a]!} area={area} onWrite={onWrite} />);
  return (
    <div class="slave-table-wrap" data-testid="slave-table" data-area={area}>
      <div class="slave-table-head">
        <span class="mono" data-testid="slave-range">
          {unit === null ? pageHeader(view, total, area) : `Unit ${unit} · ${pageHeader(view, total, area)}`}
        </span>
        {view.pages > 1 && <Pager page={view.page} pages={view.pages} />}
      </div>
      <table class="tag-table slave-table">
        <thead>
          <tr>
            <th class="c-addr">Addr</th>
            {bits ? (
              <th class="c-bit">State</th>
            ) : (
              <>
                <th class="c-hex">Hex</th>
                <th class="c-dec">Decimal</th>
              </>
            )}
          </tr>
        </thead>
        <tbody>{rows}</tbody>
      </table>
    </div>
  );
}

export function SlaveData() {
  const running = useUi((s) => s.slaveRunning);
  if (!running) {
    return (
      <div class="empty" data-testid="slave-data">
        Configure and start the slave server to view registers
      </div>
    );
  }
  return <RegisterTable />;
}
