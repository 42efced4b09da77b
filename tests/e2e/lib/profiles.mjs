// The connection profiles' files in a test home, and the profile selector's common steps.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { byTestId, click, setField, text, until } from './page.mjs';

export const profileFolder = (env) => join(env.XDG_CONFIG_HOME, 'quorvik', 'profiles');

/**
 * The profile files as a person would find them, [file name, parsed profile] with the
 * oldest change first (the order the window lists them in). Parsed here, not in the
 * page: WebDriver does not keep the order of an object's keys.
 */
export function profileFiles(env) {
  const dir = profileFolder(env);
  if (!existsSync(dir)) return [];
  return readdirSync(dir)
    .filter((f) => f.endsWith('.json') && !f.startsWith('.'))
    .map((f) => ({ f, t: statSync(join(dir, f), { bigint: true }).mtimeNs }))
    .sort((a, b) => (a.t === b.t ? a.f.localeCompare(b.f) : a.t < b.t ? -1 : 1))
    .map(({ f }) => [f, JSON.parse(readFileSync(join(dir, f), 'utf8'))]);
}

/** The name shown in the active profile's badge, or null without one. */
export const activeBadge = (browser) =>
  browser.execute(() => document.querySelector('[data-testid=profile-badge] .profile-name')?.textContent ?? null);

/** Saves the present settings under a new name through the save-as control, and waits for the save to land. */
export async function saveAs(browser, name) {
  await click(browser, 'profile-save-as');
  await setField(browser, 'profile-name', name);
  await click(browser, 'profile-name-save');
  await until(browser, `"${name}" saved`, async () => (await activeBadge(browser)) === name.trim());
}

/** "Save" of the active profile, waiting until its badge says Saved. */
export async function saveActive(browser) {
  await click(browser, 'profile-save');
  await until(browser, 'the profile saved', async () => (await text(browser, byTestId('profile-flag')).catch(() => '')) === 'Saved');
}
