import { describe, expect, it } from 'vitest';
import { isWebLink, openExternal } from './links';
import { fakeDeps } from '../../engine/test-support/fakeDeps';

describe('isWebLink', () => {
  it.each([
    ['https://trimlark.example/a', true],
    ['http://x.example', true],
    ['  https://x.example  ', true],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['data:text/html,hi', false],
    ['/relative', false],
    ['', false],
    [null, false],
  ])('%s', (l, ok) => expect(isWebLink(l)).toBe(ok));
});

describe('openExternal', () => {
  it('hands only web addresses to the desktop, trimmed and normalised', async () => {
    const d = fakeDeps();
    for (const link of ['  https://x.example/a b  ', 'javascript:alert(1)', 'file:///etc/passwd', '']) await openExternal(d, link);
    expect(d.openedUrls).toEqual(['https://x.example/a%20b']);
  });
});
