// The text to show for a failure, whether it was thrown as a text (what invoke() rejects
// with), as an Error, or as anything else.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}
