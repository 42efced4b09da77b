// "Load scenario": a scenario file read in the page, checked only as far as being JSON of
// a size the back end takes; the back end checks every field and names what is wrong.

/** The back end's bound on a scenario file. */
export const MAX_SCENARIO_BYTES = 1024 * 1024;

export type ScenarioFile = { scenario: object } | { problem: string };

export function readScenarioFile(name: string, size: number, text: string): ScenarioFile {
  if (size > MAX_SCENARIO_BYTES) return { problem: `Cannot play ${name}: ${size} bytes, more than a scenario holds (1 MiB)` };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { problem: `Cannot play ${name}: it is not JSON` };
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value))
    return { problem: `Cannot play ${name}: a scenario is an object like {"loop": false, "steps": [...]}` };
  return { scenario: value };
}

export function scenarioPlayingMessage(name: string, steps: number, loop: boolean): string {
  return `Scenario ${name} playing: ${steps} ${steps === 1 ? 'step' : 'steps'}${loop ? ', looping' : ', once'}`;
}
