import { Modal } from '../shared/views/Modal';
import { usePage } from './context';

export function AboutPanel() {
  const { store } = usePage();
  const close = () => store.set({ aboutOpen: false });
  return (
    <Modal onClose={close} testId="about" class="about">
      <h2 class="about-title">Quorvik</h2>
      <p class="muted" data-testid="about-version">
        Version {__QUORVIK_VERSION__}
      </p>
      <p>Read, write, and simulate Modbus devices over TCP.</p>
      <p>
        <b>Master Mode</b>
        <br />
        Connect to a Modbus TCP device to poll registers.
        <br />
        Add read blocks, click rows to write values.
      </p>
      <p>
        <b>Slave Mode</b>
        <br />
        Run a Modbus TCP server to simulate a device.
        <br />
        Load device templates, auto-simulate live data.
      </p>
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
