// The profile selector: the stored master set-ups, whether the present settings still
// match the active one, and save, save as new, revert and delete.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { usePage, useUi } from '../shell/context';
import { canSaveAs } from './profileCompare';
import { selectProfileModified } from './profiles';

const NEW = '';

function SaveAsControl() {
  const { profiles } = usePage();
  const naming = useUi((s) => s.profileNaming);
  const stored = useUi((s) => s.profiles);
  const field = useRef<HTMLInputElement>(null);
  const open = naming !== null;
  useLayoutEffect(() => {
    if (open) field.current?.focus();
  }, [open]);

  if (naming === null) {
    return (
      <button class="btn btn-outline btn-block" data-testid="profile-save-as" onClick={() => profiles.openNaming()}>
        Save as Profile...
      </button>
    );
  }
  const ok = canSaveAs(stored, naming);
  return (
    <div class="row" data-testid="profile-naming">
      <input
        ref={field}
        data-testid="profile-name"
        placeholder="Profile name..."
        value={naming}
        onInput={(e) => profiles.setNaming(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && ok) profiles.saveAs(naming);
          else if (e.key === 'Escape') profiles.closeNaming();
        }}
      />
      <button class="btn" data-testid="profile-name-save" disabled={!ok} onClick={() => profiles.saveAs(naming)}>
        Save
      </button>
      <button class="btn btn-outline" data-testid="profile-name-cancel" onClick={() => profiles.closeNaming()}>
        Cancel
      </button>
    </div>
  );
}

export function ConnectionProfiles() {
  const { profiles, store } = usePage();
  const stored = useUi((s) => s.profiles);
  const active = useUi((s) => s.activeProfile);
  const modified = useUi(selectProfileModified);
  // Bumped by every choice: a choice that only asked (a live session owns the form) and
  // was turned down must show the active profile again, in an element that sends the
  // same choice again when it is made again.
  const [choices, setChoices] = useState(0);
  // Options carry list positions: a stored name may be any text, even one that reads like "-- NEW --".
  const selected = active === null ? -1 : stored.findIndex((p) => p.name === active);
  // The list shows what is on disk when it is used: read again as the pointer or the
  // focus comes to the group (before the list opens, mostly) and when the window comes
  // back to the front, where a profile saved in another window is wanted.
  const refresh = () => void profiles.refresh();
  useEffect(() => {
    window.addEventListener('focus', refresh);
    return () => window.removeEventListener('focus', refresh);
  }, []);
  return (
    <section class="group" data-testid="profiles" onPointerEnter={refresh} onFocusCapture={refresh}>
      <select
        // WebKit sends "change" only when the choice differs from the last one the user
        // made in this element, so after Save as New or Delete picking that profile again
        // would do nothing. A new element for each shown choice starts afresh.
        key={`${selected}/${stored.length}/${choices}`}
        data-testid="profile-select"
        value={selected < 0 ? NEW : String(selected)}
        onChange={(e) => {
          const value = e.currentTarget.value;
          profiles.select(value === NEW ? null : (stored[Number(value)]?.name ?? null));
          setChoices((n) => n + 1);
        }}
      >
        <option value={NEW}>-- NEW --</option>
        {stored.map((p, i) => (
          <option key={i} value={String(i)}>
            {p.name}
          </option>
        ))}
      </select>
      {active !== null && (
        <div class="profile-badge-row" data-testid="profile-badge">
          <span class="profile-name" title={active}>
            {active}
          </span>
          <span class={`profile-flag ${modified ? 'modified' : 'saved'}`} data-testid="profile-flag">
            {modified ? 'Modified' : 'Saved'}
          </span>
        </div>
      )}
      {active === null ? (
        <SaveAsControl />
      ) : modified ? (
        <div class="profile-buttons">
          <button class="btn share-2" data-testid="profile-save" onClick={() => profiles.save()}>
            Save
          </button>
          <button class="btn btn-accent-outline share-2" data-testid="profile-save-new" onClick={() => profiles.saveAsNew()}>
            Save as New
          </button>
          <button class="btn btn-outline share-1" data-testid="profile-revert" onClick={() => profiles.revert()}>
            Revert
          </button>
        </div>
      ) : (
        <div class="profile-buttons">
          <button class="btn btn-accent-outline share-1" data-testid="profile-save-new" onClick={() => profiles.saveAsNew()}>
            Save as New
          </button>
          <button class="btn btn-danger-outline share-1" data-testid="profile-delete" onClick={() => active !== null && store.set({ confirm: { kind: 'delete-profile', name: active } })}>
            Delete
          </button>
        </div>
      )}
    </section>
  );
}
