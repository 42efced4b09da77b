import { describe, expect, it, vi } from 'vitest';
import { createBridge, decodeReply, MALFORMED_REPLY, NO_BACK_END, type PostFn } from './bridge';

describe('invoke', () => {
  it('sends one JSON text with the command and its arguments', async () => {
    const post = vi.fn<PostFn>(async () => '{"ok":null}');
    const bridge = createBridge(post);
    await bridge.invoke('slave_read_registers', { start: 0, count: 4 });
    await bridge.invoke('sim_stop');
    expect(post.mock.calls.map(([m]) => JSON.parse(m))).toEqual([
      { cmd: 'slave_read_registers', args: { start: 0, count: 4 } },
      { cmd: 'sim_stop', args: {} },
    ]);
  });

  it('resolves with the result and rejects with the error text itself', async () => {
    const replies: Record<string, string> = {
      read_tags: '{"ok":[{"Float64":230.5}]}',
      disconnect: '{"ok":null}',
      sim_read_values: '{"ok":0}',
      list_serial_ports: '{"err":"Command list_serial_ports not found"}',
    };
    const bridge = createBridge(async (m) => replies[JSON.parse(m).cmd]);
    await expect(bridge.invoke('read_tags', { tags: [] })).resolves.toEqual([{ Float64: 230.5 }]);
    await expect(bridge.invoke('disconnect')).resolves.toBeNull();
    await expect(bridge.invoke('sim_read_values')).resolves.toBe(0);
    // A string, not an Error: views show String(e) and get exactly the back end's words.
    await expect(bridge.invoke('list_serial_ports')).rejects.toBe('Command list_serial_ports not found');
  });

  it('turns transport failures and a missing back end into error texts', async () => {
    await expect(createBridge(null).invoke('connect', {})).rejects.toBe(NO_BACK_END);
    const broken = createBridge(async () => {
      throw new Error('handler gone');
    });
    await expect(broken.invoke('connect', {})).rejects.toBe('handler gone');
  });

  it.each([
    ['not a string', 42],
    ['undefined', undefined],
    ['not JSON', '{ok:1'],
    ['an array', '[1]'],
    ['JSON null', 'null'],
    ['no known member', '{"value":1}'],
    ['an error that is not text', '{"err":{"text":"x"}}'],
  ])('rejects a malformed reply (%s)', async (_, raw) => {
    expect(decodeReply(raw)).toEqual({ ok: false, error: MALFORMED_REPLY });
    await expect(createBridge(async () => raw).invoke('x')).rejects.toBe(MALFORMED_REPLY);
  });
});

describe('events', () => {
  it('delivers each event of a batch to its listeners in emission order', () => {
    const bridge = createBridge(null);
    const seen: string[] = [];
    bridge.listen('traffic-log', (p) => seen.push(`t${p}`));
    bridge.listen('slave-log', (p) => seen.push(`s${p}`));
    bridge.listen('traffic-log', (p) => seen.push(`T${p}`));
    bridge.deliver([
      ['traffic-log', 1],
      ['slave-log', 2],
      ['other', 3],
      ['traffic-log', 4],
    ]);
    expect(seen).toEqual(['t1', 'T1', 's2', 't4', 'T4']);
  });

  it('stops delivering after unsubscribe, also when unsubscribing mid-batch', () => {
    const bridge = createBridge(null);
    const seen: string[] = [];
    let stopA: () => void = () => {};
    stopA = bridge.listen('slave-log', (p) => {
      seen.push(`a${p}`);
      stopA();
    });
    bridge.listen('slave-log', (p) => seen.push(`b${p}`));
    bridge.deliver([
      ['slave-log', 1],
      ['slave-log', 2],
    ]);
    // b still saw event 1 although a unsubscribed before it ran.
    expect(seen).toEqual(['a1', 'b1', 'b2']);
  });

  it('counts the same handler subscribed twice as two subscriptions', () => {
    const bridge = createBridge(null);
    const handler = vi.fn();
    const stop1 = bridge.listen('slave-log', handler);
    bridge.listen('slave-log', handler);
    stop1();
    stop1();
    bridge.deliver([['slave-log', {}]]);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('keeps delivering when a listener throws or an item is malformed', () => {
    const bridge = createBridge(null);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    bridge.listen('traffic-log', () => {
      throw new Error('view broke');
    });
    bridge.listen('traffic-log', (p) => seen.push(p));
    bridge.deliver([['traffic-log', 1], null, [7, 'x'], ['traffic-log', 2]] as never);
    expect(seen).toEqual([1, 2]);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});
