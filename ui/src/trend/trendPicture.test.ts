import { describe, expect, it } from 'vitest';
import { pictureTitle, rangeText } from './trendPicture';

describe("the trend picture's heading", () => {
  it('names the device, or says there is none, and the time range with its length', () => {
    expect(pictureTitle('127.0.0.1:5020 unit 1')).toBe('Quorvik trend: 127.0.0.1:5020 unit 1');
    expect(pictureTitle(null)).toBe('Quorvik trend (not connected)');
    const from = new Date(2026, 0, 3, 21, 0, 5).getTime();
    expect(rangeText(from, from + 60_000)).toBe('21:00:05 to 21:01:05 (60 s)');
  });
});
