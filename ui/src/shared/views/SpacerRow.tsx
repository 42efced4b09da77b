// The room a windowed table's undrawn rows would take, as one empty row.
export function SpacerRow({ height }: { height: number }) {
  return height > 0 ? <tr class="spacer" style={{ height: `${height}px` }} /> : null;
}
