// "All devices" or one of them: which device the log, traffic and statistics views show.
// Shown only while there are several.
import { usePage, useUi } from '../shell/context';

export function DeviceFilter() {
  const { store } = usePage();
  const order = useUi((s) => s.deviceOrder);
  const devices = useUi((s) => s.devices);
  const filter = useUi((s) => s.deviceFilter);
  if (order.length < 2) return null;
  return (
    <select
      class="mini device-filter"
      data-testid="device-filter"
      title="Show the entries of one device or of all"
      value={filter ?? ''}
      onChange={(e) => store.set({ deviceFilter: (e.currentTarget as HTMLSelectElement).value || null })}
    >
      <option value="">All devices</option>
      {order.map((id) => (
        <option key={id} value={id}>
          {devices[id]!.name}
        </option>
      ))}
    </select>
  );
}
