import { describe, expect, it } from 'vitest';
import { isSafeProjectName, pathsNested } from './paths';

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
