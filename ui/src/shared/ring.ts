// A bounded list of the newest items, written in place: a push at the bound overwrites
// the oldest slot, so a full list costs nothing per item but the item itself.
const FIRST_CAPACITY = 256;

export class Ring<T> {
  readonly limit: number;
  private slots: (T | undefined)[];
  /** Slot of the oldest item. */
  private head = 0;
  private count = 0;
  private appended = 0;

  constructor(limit: number) {
    this.limit = Math.max(0, Math.floor(limit));
    this.slots = new Array(Math.min(this.limit, FIRST_CAPACITY));
  }

  get size(): number {
    return this.count;
  }

  /** Sequence number of the oldest held item: items appended before it since the start. */
  get firstSequence(): number {
    return this.appended - this.count;
  }

  push(item: T): void {
    this.appended++;
    if (this.limit === 0) return;
    if (this.count < this.limit) {
      // Until the ring first fills it has not wrapped, so growing keeps the order.
      if (this.count === this.slots.length) this.slots.length = Math.min(this.limit, this.slots.length * 2);
      this.slots[this.count++] = item;
      return;
    }
    this.slots[this.head] = item;
    this.head = (this.head + 1) % this.limit;
  }

  /** The i-th held item, oldest first. */
  at(i: number): T | undefined {
    if (i < 0 || i >= this.count) return undefined;
    return this.slots[(this.head + i) % this.slots.length];
  }

  slice(from = 0, to = this.count): T[] {
    const out: T[] = [];
    for (let i = Math.max(0, from); i < Math.min(this.count, to); i++) out.push(this.at(i)!);
    return out;
  }

  clear(): void {
    // The sequence goes on, so a view's keys never repeat across a clear.
    this.slots = new Array(Math.min(this.limit, FIRST_CAPACITY));
    this.head = 0;
    this.count = 0;
  }
}
