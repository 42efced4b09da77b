// The communication log's stored entries: a ring of columns (time, direction, kind,
// side, message id) over a table of interned message texts. A batch of new lines writes into the ring
// in place, so a full log costs nothing per line but the line itself; a slave under load
// repeats the same few messages, which the table keeps once with a count of their uses.
import type { EventLogEntry, LogDirection, LogKind, LogSide } from '../shared/records';

const DIRECTIONS: readonly LogDirection[] = ['tx', 'rx', 'info', 'error'];
const DIRECTION_CODE: Readonly<Record<LogDirection, number>> = { tx: 0, rx: 1, info: 2, error: 3 };
const KINDS: readonly LogKind[] = ['other', 'request', 'turned-away', 'change', 'error'];
const KIND_CODE: Readonly<Record<LogKind, number>> = { other: 0, request: 1, 'turned-away': 2, change: 3, error: 4 };
const SIDES: readonly LogSide[] = ['master', 'slave'];
const FIRST_CAPACITY = 1024;

export class LogRing {
  readonly limit: number;
  private times: Float64Array;
  private directions: Uint8Array;
  private kinds: Uint8Array;
  private sides: Uint8Array;
  private ids: Uint32Array;
  /** Slot of the oldest entry. */
  private head = 0;
  private count = 0;
  private appended = 0;
  private readonly texts: string[] = [];
  private readonly uses: number[] = [];
  private readonly idOf = new Map<string, number>();
  private readonly freeIds: number[] = [];

  constructor(limit: number) {
    this.limit = Math.max(0, Math.floor(limit));
    const capacity = Math.min(this.limit, FIRST_CAPACITY);
    this.times = new Float64Array(capacity);
    this.directions = new Uint8Array(capacity);
    this.kinds = new Uint8Array(capacity);
    this.sides = new Uint8Array(capacity);
    this.ids = new Uint32Array(capacity);
  }

  /** Entries held, at most the limit. */
  get size(): number {
    return this.count;
  }

  /** The sequence number of the oldest held entry: entries appended before it since the start. */
  get firstSequence(): number {
    return this.appended - this.count;
  }

  /** Distinct message texts held (for tests and measurements). */
  get distinctMessages(): number {
    return this.idOf.size;
  }

  push(timestamp: number, direction: LogDirection, message: string, kind: LogKind = 'other', side: LogSide = 'master'): void {
    this.appended++;
    if (this.limit === 0) return;
    if (this.count === this.times.length && this.count < this.limit) this.grow();
    const id = this.intern(message);
    let slot: number;
    if (this.count < this.limit) {
      slot = (this.head + this.count) % this.times.length;
      this.count++;
    } else {
      slot = this.head;
      this.release(this.ids[slot]!);
      this.head = (this.head + 1) % this.times.length;
    }
    this.times[slot] = timestamp;
    this.directions[slot] = DIRECTION_CODE[direction];
    this.kinds[slot] = KIND_CODE[kind];
    this.sides[slot] = side === 'slave' ? 1 : 0;
    this.ids[slot] = id;
  }

  /** The entry at position `index` from the oldest, as a new object. */
  at(index: number): EventLogEntry | undefined {
    if (index < 0 || index >= this.count) return undefined;
    const slot = (this.head + index) % this.times.length;
    return { timestamp: this.times[slot]!, direction: DIRECTIONS[this.directions[slot]!]!, message: this.texts[this.ids[slot]!]! };
  }

  /** The direction of the entry at `index`, without making an entry object (filters scan the whole ring). */
  directionAt(index: number): LogDirection | undefined {
    if (index < 0 || index >= this.count) return undefined;
    return DIRECTIONS[this.directions[(this.head + index) % this.times.length]!];
  }

  kindAt(index: number): LogKind | undefined {
    if (index < 0 || index >= this.count) return undefined;
    return KINDS[this.kinds[(this.head + index) % this.times.length]!];
  }

  sideAt(index: number): LogSide | undefined {
    if (index < 0 || index >= this.count) return undefined;
    return SIDES[this.sides[(this.head + index) % this.times.length]!];
  }

  messageAt(index: number): string | undefined {
    if (index < 0 || index >= this.count) return undefined;
    return this.texts[this.ids[(this.head + index) % this.times.length]!];
  }

  /** Entries from position `from` (oldest first) up to `to`, as new objects. */
  slice(from = 0, to = this.count): EventLogEntry[] {
    const start = Math.max(0, from);
    const end = Math.min(this.count, to);
    const out: EventLogEntry[] = [];
    for (let i = start; i < end; i++) out.push(this.at(i)!);
    return out;
  }

  /** Every held entry, oldest first. */
  entries(): EventLogEntry[] {
    return this.slice();
  }

  clear(): void {
    // The sequence goes on, so a view's keys never repeat across a clear.
    this.head = 0;
    this.count = 0;
    this.texts.length = 0;
    this.uses.length = 0;
    this.idOf.clear();
    this.freeIds.length = 0;
  }

  private grow(): void {
    // Before the ring first fills it has not wrapped, so the entries start at slot 0.
    const capacity = Math.min(this.limit, this.times.length * 2);
    const times = new Float64Array(capacity);
    const directions = new Uint8Array(capacity);
    const kinds = new Uint8Array(capacity);
    const sides = new Uint8Array(capacity);
    const ids = new Uint32Array(capacity);
    times.set(this.times);
    directions.set(this.directions);
    kinds.set(this.kinds);
    sides.set(this.sides);
    ids.set(this.ids);
    this.times = times;
    this.directions = directions;
    this.kinds = kinds;
    this.sides = sides;
    this.ids = ids;
  }

  private intern(message: string): number {
    const known = this.idOf.get(message);
    if (known !== undefined) {
      this.uses[known]!++;
      return known;
    }
    const id = this.freeIds.pop() ?? this.texts.length;
    this.texts[id] = message;
    this.uses[id] = 1;
    this.idOf.set(message, id);
    return id;
  }

  private release(id: number): void {
    if (--this.uses[id]! > 0) return;
    this.idOf.delete(this.texts[id]!);
    this.texts[id] = '';
    this.freeIds.push(id);
  }
}
