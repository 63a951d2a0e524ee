import { describe, expect, it } from 'vitest';
import { LatestFrames } from './frameRequests';

function host() {
  const asked: { t: number; answer(v: string): void; refuse(): void }[] = [];
  const fetch = (t: number) =>
    new Promise<string>((resolve, reject) => asked.push({ t, answer: resolve, refuse: () => reject(new Error('no frame')) }));
  return { asked, fetch };
}
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('a monitor\'s picture requests', () => {
  it('asks for two at a time, then only for the newest time; a late older answer never replaces a newer picture', async () => {
    const h = host();
    const shown: string[] = [];
    const frames = new LatestFrames(h.fetch, (p) => shown.push(p), () => shown.push('black'));
    for (const t of [1, 1.1, 1.2, 1.3, 1.4]) frames.request(t);
    expect(h.asked.map((a) => a.t)).toEqual([1, 1.1]);
    h.asked[1].answer('@1.1');
    await settle();
    expect(shown).toEqual(['@1.1']);
    expect(h.asked.map((a) => a.t)).toEqual([1, 1.1, 1.4]);
    h.asked[0].answer('@1');
    await settle();
    expect(shown).toEqual(['@1.1']);
    h.asked[2].refuse();
    await settle();
    expect(shown).toEqual(['@1.1', 'black']);
  });

  it('after a reset (another asset) no answer of the old one is shown', async () => {
    const h = host();
    const shown: string[] = [];
    const frames = new LatestFrames(h.fetch, (p) => shown.push(p), () => shown.push('black'));
    frames.request(3);
    frames.reset();
    frames.request(0);
    h.asked[1].answer('new@0');
    h.asked[0].answer('old@3');
    await settle();
    expect(shown).toEqual(['new@0']);
  });
});
