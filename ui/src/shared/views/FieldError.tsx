// The form's own words for a field out of range, shown under it.
export function FieldError({ testId, error }: { testId: string; error: string | null }) {
  if (!error) return null;
  return (
    <span class="field-error" data-testid={testId} role="alert">
      {error}
    </span>
  );
}
