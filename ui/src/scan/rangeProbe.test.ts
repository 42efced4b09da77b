import { describe, expect, it } from 'vitest';
import { scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import { blocksFromRanges, createRangeProber, rangeMapOf, rangeMapText } from './rangeProbe';

describe('the range probe', () => {
  it('sends the form, words the map, and makes one block per range at the end of the list', async () => {
    const { invoke, calls } = scriptedBackEnd({
      probe_ranges: () => ({ ranges: [{ first: 0, last: 99 }, { first: 1000, last: 1000 }], unprobed: [{ first: 5000, last: 9999 }], requests: 64, cancelled: false }),
    });
    const app = createAppStore(null, 1024);
    const before = app.get().blocks.length;
    const prober = createRangeProber(app, invoke);
    prober.edit({ unit: '3', first: '0', last: '9999' });
    await prober.probe(' 127.0.0.5 ', '1502');
    expect(calls).toEqual([['probe_ranges', { host: '127.0.0.5', port: 1502, unit_id: 3, area: 'holding', first: 0, last: 9999, max_requests: 64 }]]);
    expect(prober.state.get().status).toBe('2 ranges in 64 requests; 5000-9999 not probed');
    prober.makeBlocks();
    expect(app.get().blocks.slice(before)).toEqual([
      { name: 'holding 0-99', address: 0, quantity: 100, type: 'uint16', area: 'holding', unitId: 3 },
      { name: 'holding 1000', address: 1000, quantity: 1, type: 'uint16', area: 'holding', unitId: 3 },
    ]);
    expect(app.get().log.entries().at(-1)?.message).toBe('Added 2 blocks from the ranges: 0-99, 1000');
    prober.makeBlocks();
    expect(app.get().blocks).toHaveLength(before + 2);
  });

  it.each([
    ['', '502', {}, 'Give the host to probe'],
    ['h', '0', {}, 'Port "0" is not a port from 1 to 65535'],
    ['h', '502', { unit: '256' }, 'The unit is a number from 0 to 255'],
    ['h', '502', { last: '65536' }, 'Offsets are numbers from 0 to 65535'],
    ['h', '502', { first: '10', last: '9' }, 'The first offset (10) is after the last (9)'],
    ['h', '502', { budget: '0' }, 'The request budget is 1 to 10000'],
  ])('refuses host %j port %j with %j: %s', async (host, port, change, status) => {
    const { invoke, calls } = scriptedBackEnd({});
    const prober = createRangeProber(createAppStore(null, 1024), invoke);
    prober.edit(change);
    await prober.probe(host, port);
    expect(calls).toHaveLength(0);
    expect(prober.state.get().status).toBe(status);
  });

  it('reads bit areas as bool blocks, the session unit left to the session, and odd answers safely', () => {
    expect(blocksFromRanges([{ first: 8, last: 15 }], 'coil', null)).toEqual([{ name: 'coil 8-15', address: 8, quantity: 8, type: 'bool', area: 'coil' }]);
    expect(rangeMapOf({ ranges: [{ first: 1 }, { first: 2, last: 3 }], requests: 'x' })).toEqual({ ranges: [{ first: 2, last: 3 }], unprobed: [], requests: 0, cancelled: false });
    expect(rangeMapOf(null)).toBeNull();
    expect(rangeMapText({ ranges: [], unprobed: [{ first: 0, last: 9 }], requests: 1, cancelled: true })).toBe('0 ranges in 1 request; 0-9 not probed (cancelled)');
  });
});
