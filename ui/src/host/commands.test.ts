// The page's generated copy of the command table against the host's own, as the command driver
// prints it (skipped when the driver has not been built; scripts/test checks the file's text).
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { HOST_COMMANDS } from './commands';

const candidates = [process.env.TRIMLARK_INVOKE, fileURLToPath(new URL('../../../build/src/main/trimlark-invoke', import.meta.url))];
const driver = candidates.find((p): p is string => !!p && existsSync(p));

interface HostRow {
  name: string;
  mode: 'sync' | 'async';
  args: { key: string | null; kind: string }[];
}

const byName = <T extends { name: string }>(rows: T[]) => [...rows].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));

describe.skipIf(!driver)('the host command table', () => {
  it('has the page table’s commands, modes and argument keys with their kinds, in reading order', () => {
    const host = JSON.parse(execFileSync(driver!, ['--commands'], { encoding: 'utf8' })) as HostRow[];
    const hostRows = host.map((r) => ({
      name: r.name,
      mode: r.mode,
      // The shell supplies the arguments without a key; the page never sends them.
      args: r.args.filter((a) => a.key !== null).map((a) => [a.key, a.kind]),
    }));
    const pageRows = Object.entries(HOST_COMMANDS).map(([name, c]) => ({ name, mode: c.mode, args: Object.entries(c.args) }));
    expect(byName(pageRows)).toEqual(byName(hostRows));
  });
});
