// A field's tooltip never covers the field while it is being edited: its title is put
// aside while the field has the focus (kept for screen readers as its description) and
// comes back when the focus leaves.
const EDITABLE = 'input:not([type=checkbox]):not([type=radio]):not([type=button]), select, textarea';

type Field = Pick<HTMLElement, 'title' | 'dataset' | 'matches' | 'getAttribute' | 'setAttribute' | 'removeAttribute'>;
const isField = (t: EventTarget | null): t is HTMLElement => !!t && typeof (t as Partial<Field>).matches === 'function' && 'dataset' in t;

export function quietTooltips(root: Pick<Document, 'addEventListener' | 'removeEventListener'>): () => void {
  const onIn = (e: Event) => {
    const el = e.target;
    if (!isField(el) || !el.matches(EDITABLE) || !el.title) return;
    el.dataset.asideTitle = el.title;
    if (!el.getAttribute('aria-description')) el.setAttribute('aria-description', el.title);
    el.removeAttribute('title');
  };
  const onOut = (e: Event) => {
    const el = e.target;
    if (!isField(el) || el.dataset.asideTitle === undefined) return;
    // A title the view set meanwhile is the newer one.
    if (!el.title) el.title = el.dataset.asideTitle;
    delete el.dataset.asideTitle;
  };
  root.addEventListener('focusin', onIn, true);
  root.addEventListener('focusout', onOut, true);
  return () => {
    root.removeEventListener('focusin', onIn, true);
    root.removeEventListener('focusout', onOut, true);
  };
}
