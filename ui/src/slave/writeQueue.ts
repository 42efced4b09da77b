// Writes of one register go out one at a time, in commit order: while one is on its way,
// later commits of the same register wait, and only the newest of them is sent. So the
// register ends at the last committed value however fast the user commits, and a write
// never overtakes an earlier one of the same register. Different registers do not wait
// for each other.

export interface WriteQueue<K> {
  /** Queues `value` for `key`; resolves once it was sent, or replaced by a newer commit that was. */
  commit(key: K, value: number): Promise<void>;
  /** The newest value committed for a key and not yet answered, or undefined. */
  pending(key: K): number | undefined;
}

/** `send` reports its own failures; a rejection only ends that one write. */
export function createWriteQueue<K>(send: (key: K, value: number) => Promise<void>): WriteQueue<K> {
  const waiting = new Map<K, { value: number; settled: Array<() => void> }>();
  const sending = new Map<K, number>();

  const drain = async (key: K) => {
    for (let next = waiting.get(key); next; next = waiting.get(key)) {
      waiting.delete(key);
      sending.set(key, next.value);
      try {
        await send(key, next.value);
      } catch {
        // reported by send
      }
      for (const resolve of next.settled) resolve();
    }
    sending.delete(key);
  };

  return {
    commit(key, value) {
      return new Promise<void>((resolve) => {
        const earlier = waiting.get(key);
        waiting.set(key, { value, settled: [...(earlier?.settled ?? []), resolve] });
        if (!sending.has(key)) void drain(key);
      });
    },
    pending(key) {
      return waiting.get(key)?.value ?? sending.get(key);
    },
  };
}
