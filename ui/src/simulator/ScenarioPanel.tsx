// "Scenario": load a timeline file to play on the slave, and stop it.
import { useRef } from 'preact/hooks';
import { usePage, useUi } from '../shell/context';
import { MAX_SCENARIO_BYTES } from './scenario';

export function ScenarioPanel() {
  const { simulator } = usePage();
  const playing = useUi((s) => s.sim.scenario);
  const chooser = useRef<HTMLInputElement>(null);
  const onChosen = async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    // A file too large is refused before it is read.
    const text = file.size > MAX_SCENARIO_BYTES ? '' : await file.text();
    await simulator.loadScenario(file.name, file.size, text);
  };
  return (
    <div class="bulk-values scenario" data-testid="scenario">
      <h3>Scenario</h3>
      <div class="bulk-row bulk-actions">
        <button
          class="btn btn-outline"
          data-testid="scenario-load"
          title="Play a timeline of steps (set, ramp, fault, offline, restart) from a JSON file"
          onClick={() => chooser.current?.click()}
        >
          Load scenario…
        </button>
        {playing !== null && (
          <button class="btn btn-outline" data-testid="scenario-stop" onClick={() => void simulator.stopScenario()}>
            Stop scenario
          </button>
        )}
      </div>
      {playing !== null && (
        <p class="bulk-hint muted" data-testid="scenario-playing">
          Playing {playing}; each step shows in the slave log as it runs.
        </p>
      )}
      <input ref={chooser} class="file-input" data-testid="scenario-file" type="file" accept=".json" tabIndex={-1} onChange={(e) => void onChosen(e.currentTarget)} />
    </div>
  );
}
