// Slave mode's data area without a device profile: the registers as last read, 50 to a
// page, each with a Decimal field that writes on every change that reads as a register
// value.
import { Component } from 'preact';
import { useLayoutEffect } from 'preact/hooks';
import { hex4 } from '../shared/format';
import { measureSlaveApplied } from '../shared/perf';
import { usePage, useUi } from '../shell/context';
import { editValue, pageHeader, pageView } from './slaveRegisters';

interface RowProps {
  address: number;
  value: number;
  onWrite: (address: number, value: number) => void;
}

// The field is left to the user while it has the focus, so a refresh or the answer to
// an earlier keystroke does not overwrite what is being typed. A text that is not a
// register value goes back to the last one that was (the value being written); without
// the focus the field shows the register.
class RegisterRow extends Component<RowProps> {
  private field: HTMLInputElement | null = null;
  private accepted = '';

  shouldComponentUpdate(next: RowProps) {
    return next.value !== this.props.value || next.address !== this.props.address;
  }

  componentDidMount() {
    this.show();
  }

  componentDidUpdate() {
    this.show();
  }

  private show() {
    const f = this.field;
    if (!f || document.activeElement === f) return;
    this.accepted = String(this.props.value);
    f.value = this.accepted;
  }

  private onInput = (e: Event) => {
    const f = e.currentTarget as HTMLInputElement;
    const value = editValue(f.value);
    if (value === null) {
      f.value = this.accepted;
      return;
    }
    this.accepted = f.value;
    this.props.onWrite(this.props.address, value);
  };

  private onBlur = () => this.show();

  render({ address, value }: RowProps) {
    return (
      <tr class={address % 2 ? 'odd' : ''} data-testid="slave-row">
        <td class="c-addr mono">{address}</td>
        <td class="c-hex mono">{`0x${hex4(value)}`}</td>
        <td class="c-dec">
          <input
            ref={(el) => {
              this.field = el;
            }}
            class="mono reg-field"
            type="text"
            inputMode="numeric"
            data-testid="slave-reg-field"
            data-address={address}
            onInput={this.onInput}
            onBlur={this.onBlur}
          />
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
  const onWrite = (address: number, value: number) => void slave.write(address, value);
  const registers = useUi((s) => s.slaveRegisters);
  const page = useUi((s) => s.slavePage);
  const total = registers.length;
  const view = pageView(page, total);
  useLayoutEffect(() => measureSlaveApplied());
  const rows = [];
  for (let a = view.first; a < view.end; a++) rows.push(<RegisterRow key={a} address={a} value={registers[a]!} onWrite={onWrite} />);
  return (
    <div class="slave-table-wrap" data-testid="slave-table">
      <div class="slave-table-head">
        <span class="mono" data-testid="slave-range">
          {pageHeader(view, total)}
        </span>
        {view.pages > 1 && <Pager page={view.page} pages={view.pages} />}
      </div>
      <table class="tag-table slave-table">
        <thead>
          <tr>
            <th class="c-addr">Addr</th>
            <th class="c-hex">Hex</th>
            <th class="c-dec">Decimal</th>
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
