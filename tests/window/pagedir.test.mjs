// TRIMLARK_PAGE_DIR: the window shows the page of a folder instead of the embedded one, and
// answers nothing from outside that folder.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startDisplay, startDriver, tempDir } from './lib.mjs';

let display;
let driver;
let session;
const top = tempDir('trimlark-page-dir-');
const folder = join(top, 'dist');

before(async () => {
  mkdirSync(join(folder, 'assets'), { recursive: true });
  writeFileSync(join(folder, 'index.html'), '<!doctype html><title>from the folder</title><script type="module" src="./assets/page.js"></script>');
  writeFileSync(join(folder, 'assets/page.js'), 'document.title += " and its script";');
  writeFileSync(join(top, 'secret.txt'), 'secret');
  symlinkSync(join(top, 'secret.txt'), join(folder, 'leak.txt'));
  display = await startDisplay();
  const dataHome = tempDir('trimlark-data-');
  driver = await startDriver(display.env({ XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: join(dataHome, 'cache'), TRIMLARK_PAGE_DIR: folder }));
  session = await driver.session();
});

after(async () => {
  await session?.close();
  await driver?.stop();
  await display?.stop();
  rmSync(top, { recursive: true, force: true });
});

test('the page origin serves the folder named by TRIMLARK_PAGE_DIR, and nothing outside it', async () => {
  assert.equal(await session.execute('return document.title'), 'from the folder and its script');
  const r = await session.executeAsync(`
    const get = async (p) => { const r = await fetch(p); return { status: r.status, type: r.headers.get('content-type'), text: await r.text() }; };
    return { script: await get('/assets/page.js'), leak: await get('/leak.txt'), up: await get('/%2e%2e/secret.txt'), missing: await get('/zzz') };`);
  assert.equal(r.script.status, 200);
  assert.match(r.script.type, /^text\/javascript/);
  assert.equal(r.script.text, 'document.title += " and its script";');
  for (const k of ['leak', 'up', 'missing']) {
    assert.doesNotMatch(r[k].text, /secret/, k);
    assert.match(r[k].text, /from the folder/, k);
  }
});
