// "Device Template": the template list, the loaded template's summary, Play and Pause
// with the tick, and the live values.
import { useState } from 'preact/hooks';
import { usePage, useUi } from '../shell/context';
import { BUILT_IN_TEMPLATES } from './builtInTemplates';
import {
  builtInLabel,
  NEW_CUSTOM_OPTION,
  SIM_TICKS_MS,
  simTickLabel,
  templateSummary,
} from './deviceTemplates';
import { BulkValuesPanel } from './BulkValuesPanel';
import { TIME_SCALES, timeScaleLabel } from './bulkValues';
import { liveValueLines } from './liveValues';
import { TemplateDialog } from './TemplateDialog';

function TemplateList() {
  const { simulator } = usePage();
  const template = useUi((s) => s.sim.template);
  const custom = useUi((s) => s.customTemplates);
  // The list goes on showing the loaded template whatever was picked. It is made anew
  // after each pick: WebKit's list remembers the entry of its last change event and
  // would stay silent when "+ New Custom..." is picked a second time.
  const [generation, setGeneration] = useState(0);
  return (
    <select
      key={generation}
      data-testid="template-select"
      value={template?.id ?? ''}
      onChange={(e) => {
        const value = e.currentTarget.value;
        setGeneration((g) => g + 1);
        void simulator.choose(value);
      }}
    >
      <option value="">Select device...</option>
      <optgroup label="Built-in">
        {BUILT_IN_TEMPLATES.map((t) => (
          <option key={t.id} value={t.id}>
            {builtInLabel(t)}
          </option>
        ))}
      </optgroup>
      {custom.length > 0 && (
        <optgroup label="Custom">
          {custom.map((t) => (
            <option key={t.id} value={t.id}>
              {t.model}
            </option>
          ))}
        </optgroup>
      )}
      <option value={NEW_CUSTOM_OPTION}>+ New Custom...</option>
    </select>
  );
}

function PlayControls() {
  const { simulator } = usePage();
  const running = useUi((s) => s.sim.running);
  const tick = useUi((s) => s.sim.tickMs);
  const timeScale = useUi((s) => s.sim.timeScale);
  const dayCycle = useUi((s) => s.sim.dayCycle);
  return (
    <>
      <div class="sim-controls">
        <button
          class={`btn sim-play ${running ? 'btn-outline danger-outline' : ''}`}
          data-testid="sim-play"
          onClick={() => void simulator.togglePlay()}
        >
          {running ? '❚❚ Pause' : '▶ Play'}
        </button>
        <select class="sim-tick mono" data-testid="sim-tick" value={String(tick)} onChange={(e) => simulator.setTick(Number(e.currentTarget.value))}>
          {SIM_TICKS_MS.map((ms) => (
            <option key={ms} value={String(ms)}>
              {simTickLabel(ms)}
            </option>
          ))}
        </select>
      </div>
      {/* Sent with Play, so they are fixed while it plays. */}
      <div class="sim-controls sim-time">
        <label class="sim-time-scale">
          <span class="muted">Time</span>
          <select
            class="mono"
            data-testid="sim-time-scale"
            disabled={running}
            value={String(timeScale)}
            onChange={(e) => simulator.setTimeScale(Number(e.currentTarget.value))}
          >
            {TIME_SCALES.map((n) => (
              <option key={n} value={String(n)}>
                {timeScaleLabel(n)}
              </option>
            ))}
          </select>
        </label>
        <label class="sim-day-cycle">
          <input
            type="checkbox"
            data-testid="sim-day-cycle"
            disabled={running}
            checked={dayCycle}
            onChange={(e) => simulator.setDayCycle(e.currentTarget.checked)}
          />
          Day cycle
        </label>
      </div>
    </>
  );
}

function LiveValues() {
  const template = useUi((s) => s.sim.template);
  const values = useUi((s) => s.sim.liveValues);
  if (!template || values.length === 0) return null;
  return (
    <div class="live-values" data-testid="live-values">
      <h3>Live Values</h3>
      {liveValueLines(template, values).map((line, i) => (
        <div key={i} class="live-line" data-testid="live-value">
          <span class="live-name">{line.name}</span>
          <span class="live-text mono">{line.text}</span>
        </div>
      ))}
    </div>
  );
}

export function TemplatePanel() {
  const template = useUi((s) => s.sim.template);
  const serverRunning = useUi((s) => s.slaveRunning);
  const dialogOpen = useUi((s) => s.sim.dialog.open);
  return (
    <section class="group template-panel" data-testid="template-panel">
      <h3>Device Template</h3>
      <TemplateList />
      {template && (
        <p class="template-info" data-testid="template-info">
          {template.description}
          <br />
          <span class="muted">{templateSummary(template)}</span>
        </p>
      )}
      {template && serverRunning && <PlayControls />}
      {serverRunning && <BulkValuesPanel />}
      <LiveValues />
      {dialogOpen && <TemplateDialog />}
    </section>
  );
}
