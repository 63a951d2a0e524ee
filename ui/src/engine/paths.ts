// Path texts as the page compares them: both separators accepted, no trailing separator.

export function normalisePath(p: string): string {
  let s = p.replace(/\\/g, '/').replace(/\/{2,}/g, '/');
  if (s.length > 1 && s.endsWith('/')) s = s.replace(/\/+$/, '');
  return s;
}

/** True when `inner` is `outer` itself or lies somewhere below it. */
export function isSameOrInside(inner: string, outer: string): boolean {
  const a = normalisePath(inner);
  const b = normalisePath(outer);
  if (!a || !b) return false;
  if (a === b) return true;
  return a.startsWith(b.endsWith('/') ? b : b + '/');
}

/** Either path lies inside the other, or both are the same folder. */
export function pathsNested(a: string, b: string): boolean {
  return isSameOrInside(a, b) || isSameOrInside(b, a);
}

export const BAD_PROJECT_NAME_MESSAGE = 'A project name cannot contain "/", "\\" or "..".';

/** A project name is used as a folder name inside the workspace: no separators, no "..". */
export function isSafeProjectName(name: string): boolean {
  return !name.includes('/') && !name.includes('\\') && !name.includes('..');
}
