import { describe, expect, it } from 'vitest';
import { buildTags, type RegisterBlock } from '../blocks/blocks';
import { createMaster } from '../master/master';
import { readingsOf } from '../shared/readings';
import { manualTimers, scriptedBackEnd, type Handler } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import type { CommandName, Files } from '../wire';
import { createLogger } from './actions';
import { loggerCells, loggerColumns, rowsText, shownLike } from './logger';

const voltage: RegisterBlock[] = [{ name: 'U', address: 10, quantity: 2, type: 'float32', area: 'holding' }];
const values = (...vs: (number | null)[]) => vs.map((v) => ({ Float64: v }));
/** A "read_tags" answer asked with failures; these reads name none. */
const answered = (readings: unknown[]) => ({ readings, failure: null });

// The master polling a scripted back end, the logger on the same store, and a chooser
// that answers with the given path (null: cancelled).
function rig(handlers: Partial<Record<CommandName, Handler>>, chosen: string | null = '/home/u/Downloads/v.csv') {
  const { invoke, calls } = scriptedBackEnd(handlers);
  const timers = manualTimers();
  const store = createAppStore(null, 1024);
  store.set({ blocks: voltage });
  const files: Files = {
    save: async () => null,
    open: async () => null,
    choose: async () => (chosen === null ? null : { path: chosen, shown: chosen.replace('/home/u', '~') }),
    saveTo: async () => {
      throw 'not asked for';
    },
  };
  const master = createMaster(store, invoke, timers);
  const logger = createLogger(store, invoke, files);
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return {
    store,
    master,
    logger,
    calls,
    settle,
    async poll() {
      timers.fire();
      await settle();
      await settle();
    },
    sent: (name: CommandName) => calls.filter((c) => c[0] === name).map((c) => c[1]),
    log: () => store.get().log.entries().map((e) => `${e.direction} ${e.message}`),
  };
}

// A back end logger that counts rows and files the way the real one does.
function loggerBackEnd(fail?: () => string | null) {
  let rows = 0;
  let file = '';
  let n = 1;
  return {
    logger_start: (a: Record<string, unknown>) => ((file = String(a.path)), (rows = 0), { running: true, file, rows }),
    logger_append: () => {
      const problem = fail?.();
      if (problem) throw problem;
      return { running: true, file, rows: ++rows };
    },
    logger_roll: () => ((file = file.replace(/(-\d+)?\.csv$/, `-${++n}.csv`)), (rows = 0), { running: true, file, rows }),
    logger_stop: () => ({ running: false, file, rows }),
  };
}

describe('the logger\'s header', () => {
  it('names each column as the table names the tag: a name given, else the block\'s default', () => {
    expect(loggerColumns([{ ...voltage[0]!, labels: [{ name: 'U L1', unit: 'V' }] }])).toEqual(['U L1', 'U_012']);
  });
});

describe('the data logger', () => {
  it('writes one row per successful poll, shows the file and count, and stops with one call', async () => {
    let reads = 0;
    const r = rig({ connect: () => null, read_tags: () => answered(++reads === 2 ? values(null, null) : values(1.5, 2)), ...loggerBackEnd() });
    await r.logger.start();
    expect(r.sent('logger_start')).toEqual([{ path: '/home/u/Downloads/v.csv', columns: ['U_010', 'U_012'] }]);
    await r.master.connect();
    await r.settle();
    await r.poll(); // reads nothing: no row
    await r.poll();
    expect(r.sent('logger_append').map((a) => a.cells)).toEqual([['1.5', '2'], ['1.5', '2']]);
    expect(r.store.get().logger).toEqual({ running: true, file: '~/Downloads/v.csv', rows: 2 });

    await r.logger.stop();
    await r.poll();
    expect(r.sent('logger_append')).toHaveLength(2);
    expect(r.store.get().logger.running).toBe(false);
    expect(r.log()).toContain('info Logging values to ~/Downloads/v.csv');
    expect(r.log()).toContain('info Stopped logging: 2 rows in ~/Downloads/v.csv');
    expect([rowsText(1), rowsText(0), rowsText(1024)]).toEqual(['1 row', '0 rows', '1,024 rows']);
  });

  it('starts the next numbered file when the blocks change, and writes no row of the old blocks under the new header', async () => {
    const pending: ((v: unknown) => void)[] = [];
    const r = rig({ connect: () => null, read_tags: () => new Promise((res) => pending.push(res)), ...loggerBackEnd() });
    await r.master.connect();
    await r.logger.start();
    pending[0]!(answered(values(1, 2)));
    await r.settle();
    await r.poll(); // sent for the old tags
    r.store.set({ blocks: [...voltage, { name: 'I', address: 20, quantity: 1, type: 'uint16', area: 'input' }] });
    pending[1]!(answered(values(3, 4))); // answered after the change
    await r.settle();
    expect(r.sent('logger_roll')).toEqual([{ columns: ['U_010', 'U_012', 'I_020'] }]);
    expect(r.sent('logger_append').map((a) => a.cells)).toEqual([['1', '2']]);
    expect(r.store.get().logger.file).toBe('~/Downloads/v-2.csv');
    await r.poll(); // the next poll reads the new blocks
    pending[2]!(answered(values(5, 6, 7)));
    await r.settle();
    expect(r.sent('logger_append').map((a) => a.cells)).toEqual([['1', '2'], ['5', '6', '7']]);
  });

  it('stops with the back end\'s error line when a write fails, and keeps nothing of the rows', async () => {
    let full = false;
    const r = rig({ connect: () => null, read_tags: () => answered(values(1, 2)), ...loggerBackEnd(() => (full ? 'Data logger stopped: cannot write /x: No space left on device' : null)) });
    await r.master.connect();
    await r.logger.start();
    for (let i = 0; i < 3; i++) await r.poll();
    full = true;
    await r.poll();
    await r.poll();
    expect(r.store.get().logger).toEqual({ running: false, file: '~/Downloads/v.csv', rows: 3 });
    expect(r.log().filter((l) => l.startsWith('error'))).toEqual(['error Data logger stopped: cannot write /x: No space left on device']);
    expect(r.sent('logger_append')).toHaveLength(4);
  });

  it('does nothing when the chooser is cancelled', async () => {
    const r = rig(loggerBackEnd(), null);
    await r.logger.start();
    expect(r.calls).toEqual([]);
    expect(r.store.get().logger.running).toBe(false);
  });

  it('writes numbers with the digits their type holds and leaves values not read empty', () => {
    const tags = buildTags([{ name: 'T', address: 0, quantity: 5, type: 'uint64', area: 'holding' }]);
    // A 64-bit integer's product with a scale loses the double's noise; its own value keeps every digit.
    const read = readingsOf(tags, [{ Float64: 0.1 + 0.2 }, { Float64: null }, 7, { Float64: -0 }, { UInt64: '18446744073709551615' }]);
    expect(loggerCells(read)).toEqual(['0.3', null, '7', '0', '18446744073709551615']);
    const floats = buildTags([{ name: 'F', address: 0, quantity: 2, type: 'float32', area: 'holding' }]);
    expect(loggerCells(readingsOf(floats, [{ Float64: Math.fround(230.5) }, { Float64: Math.fround(222.1) }]))).toEqual(['230.5', '222.1']);
    expect(shownLike('~/Downloads/v.csv', '/home/u/Downloads/v-3.csv')).toBe('~/Downloads/v-3.csv');
  });
});
