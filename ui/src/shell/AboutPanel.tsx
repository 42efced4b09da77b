import { Modal } from '../shared/views/Modal';
import { usePage } from './context';
import { SHORTCUTS } from './windowKeys';

export function AboutPanel() {
  const { store } = usePage();
  const close = () => store.set({ aboutOpen: false });
  return (
    <Modal onClose={close} testId="about" class="about">
      <h2 class="about-title">Quorvik</h2>
      <p class="muted" data-testid="about-version">
        Version {__QUORVIK_VERSION__}
      </p>
      <p data-testid="about-transports">Read, write, and simulate Modbus devices over TCP and over serial lines (RTU).</p>
      <p>
        <b>Master Mode</b>
        <br />
        Poll a Modbus TCP device or a unit on an RTU line.
        <br />
        Add read blocks; double-click a value or press Enter on a row to write it.
      </p>
      <p>
        <b>Slave Mode</b>
        <br />
        Run a Modbus TCP server or an RTU slave to simulate a device.
        <br />
        Load device templates, auto-simulate live data.
      </p>
      <div>
        <b>Keys</b>
        <dl class="shortcut-list" data-testid="about-shortcuts">
          {SHORTCUTS.map((s) => (
            <>
              <dt key={`k-${s.keys}`}>{s.keys}</dt>
              <dd key={`d-${s.keys}`}>{s.does}</dd>
            </>
          ))}
        </dl>
      </div>
      <p class="about-suite">
        <span class="muted">Part of the </span>
        <b class="accent">Kestrane</b>
        <span class="muted"> suite by </span>
        <b>Harrowind</b>
      </p>
      <button class="btn btn-block" data-testid="about-close" onClick={close}>
        Close
      </button>
    </Modal>
  );
}
