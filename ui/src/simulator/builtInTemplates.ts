// The built-in template library, a module of its own so that the page's first paint
// does not wait for it: the template panel and the template choice load it.
import builtInTemplates from '@data/device-templates.json';
import type { SimDeviceProfile } from '../wire';

// The built-in instruments, in the order of the template list's "Built-in" group. They
// live in one data file that quorvik-sim embeds too, so both serve the same devices. A
// counter's counter_rate is its hourly increase / 3600 (per tick, per second at the 1 s
// tick); the power meter's base address 2999 matches the master's initial register
// blocks, so the two modes talk to each other out of the box.
export const BUILT_IN_TEMPLATES: readonly SimDeviceProfile[] = builtInTemplates;

/** Built-in templates win over custom ones of the same id. */
export function findTemplate(id: string, custom: readonly SimDeviceProfile[]): SimDeviceProfile | undefined {
  if (id === '') return undefined;
  return BUILT_IN_TEMPLATES.find((t) => t.id === id) ?? custom.find((t) => t.id === id);
}
