import { describe, expect, it } from 'vitest';
import { isSafeProjectName, pathsNested } from './paths';
import { isWebLink, openExternal } from './links';
import { fakeDeps } from '../../engine/testing/fakeDeps';

describe('pathsNested', () => {
  it.each([
    ['/a/project_trimlark', '/a/project_trimlark/x/project_trimlark', true],
    ['/a/project_trimlark/x/project_trimlark', '/a/project_trimlark', true],
    ['C:\\w\\project_trimlark', 'C:/w/project_trimlark/sub', true],
    ['/a/project_trimlark/', '/a/project_trimlark', true],
    ['/a/project_trimlark', '/a/project_trimlark2', false],
    ['/a/x/project_trimlark', '/b/project_trimlark', false],
    ['', '/b', false],
  ])('%s vs %s', (a, b, nested) => expect(pathsNested(a, b)).toBe(nested));
});

describe('isSafeProjectName', () => {
  it.each([
    ['My Film', true],
    ['Ação 2', true],
    ['a.b', true],
    ['a/b', false],
    ['a\\b', false],
    ['..', false],
    ['x..y', false],
  ])('%s', (n, ok) => expect(isSafeProjectName(n)).toBe(ok));
});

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
