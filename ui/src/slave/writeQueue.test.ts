import { describe, expect, it } from 'vitest';
import { createWriteQueue } from './writeQueue';

// A send whose answers the test releases one by one, recording the order of arrival.
function slowLink() {
  const sent: string[] = [];
  const landed: string[] = [];
  const answers: Array<() => void> = [];
  const send = (key: string, value: number) =>
    new Promise<void>((resolve, reject) => {
      sent.push(`${key}=${value}`);
      answers.push(() => {
        if (value < 0) return reject(new Error('refused'));
        landed.push(`${key}=${value}`);
        resolve();
      });
    });
  const answerNext = async () => {
    answers.shift()?.();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { send, sent, landed, answerNext, open: () => answers.length };
}

describe('write queue', () => {
  it('sends the keystrokes of a fast typist as the first and the last commit, in order', async () => {
    const link = slowLink();
    const q = createWriteQueue(link.send);
    const done = ['2', '28', '281', '2810', '28101'].map((t) => q.commit('holding:5', Number(t)));
    expect(link.sent).toEqual(['holding:5=2']);
    expect(q.pending('holding:5')).toBe(28101);
    await link.answerNext();
    expect(link.sent).toEqual(['holding:5=2', 'holding:5=28101']);
    await link.answerNext();
    await Promise.all(done);
    expect(link.landed).toEqual(['holding:5=2', 'holding:5=28101']);
    expect(q.pending('holding:5')).toBeUndefined();
  });

  it('keeps registers independent and goes on after a failed write', async () => {
    const link = slowLink();
    const q = createWriteQueue(link.send);
    void q.commit('a', -1);
    void q.commit('b', 7);
    expect(link.open()).toBe(2);
    void q.commit('a', 3);
    await link.answerNext(); // a=-1 refused
    expect(link.sent).toEqual(['a=-1', 'b=7', 'a=3']);
    await link.answerNext();
    await link.answerNext();
    expect(link.landed).toEqual(['b=7', 'a=3']);
    expect(q.pending('a')).toBeUndefined();
  });

  it('sends a commit made after the queue went idle at once', async () => {
    const link = slowLink();
    const q = createWriteQueue(link.send);
    const first = q.commit('k', 1);
    await link.answerNext();
    await first;
    void q.commit('k', 1);
    expect(link.sent).toEqual(['k=1', 'k=1']);
  });
});
