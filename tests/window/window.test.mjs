// The real editor window under Xvfb + openbox, driven by WebKitWebDriver.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchApp, repoRoot, sleep, startDisplay, startDriver, tempDir, waitFor, x11 } from './lib.mjs';

let display;
let driver;
let session;
let dataHome;
let dialogFile;

before(async () => {
  display = await startDisplay();
  dataHome = tempDir('trimlark-data-');
  dialogFile = join(tempDir('trimlark-dialogs-'), 'answers.json');
  writeFileSync(dialogFile, JSON.stringify(['Ok' /* the alert of the grants test */, '/tmp/picked folder', ['/a.mp4', '/b.mp4'], null, 'Yes']));
  driver = await startDriver(display.env({ XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: join(dataHome, 'cache'), TRIMLARK_TEST_DIALOGS: dialogFile }));
  session = await driver.session();
});

after(async () => {
  await session?.close();
  await driver?.stop();
  await display?.stop();
});

describe('page', () => {
  test('loads from the embedded assets under the page origin, as a secure context', async () => {
    assert.match(await session.url(), /^trimlark:\/\/localhost\//);
    const facts = await session.execute(
      'return {origin: location.origin, secure: isSecureContext, uuid: typeof crypto.randomUUID === "function" && crypto.randomUUID()}',
    );
    assert.equal(facts.origin, 'trimlark://localhost');
    assert.equal(facts.secure, true);
    assert.match(facts.uuid, /^[0-9a-f-]{36}$/);
    await waitFor(async () => session.execute('return document.getElementById("root")?.childElementCount > 0'), { what: 'the page to render' });
    await sleep(1000); // let the first screen's entrance animation settle
    const shot = await session.screenshot('page');
    assert.ok(readFileSync(shot).length > 1000);
  });

  test('serves each embedded file with its type, and falls back to the start page', async () => {
    const r = await session.executeAsync(`
      const get = async (p) => { const r = await fetch(p); return { status: r.status, type: r.headers.get('content-type'), text: await r.text() }; };
      const script = document.querySelector('script[type=module]');
      return { index: await get('/index.html'), bare: await get('/index'), missing: await get('/zzz/nope.png'),
               script: script ? await get(script.getAttribute('src')) : null };`);
    assert.equal(r.index.status, 200);
    assert.match(r.index.type, /^text\/html/);
    const dist = join(repoRoot, 'dist');
    if (existsSync(join(dist, 'index.html')) && process.env.TRIMLARK_EXE === undefined) {
      assert.equal(r.index.text, readFileSync(join(dist, 'index.html'), 'utf8'));
    }
    assert.equal(r.bare.text, r.index.text);
    assert.equal(r.missing.text, r.index.text);
    if (r.script) {
      assert.equal(r.script.status, 200);
      assert.match(r.script.type, /^text\/javascript/);
    }
  });

  test('does not follow a navigation away from the page origin', async () => {
    await session.execute('location.href = "http://127.0.0.1:9/elsewhere"');
    await sleep(500);
    assert.match(await session.url(), /^trimlark:\/\/localhost\//);
  });
});

describe('message channel', () => {
  test('answers a host command with its JSON result', async () => {
    const root = tempDir('trimlark-ws-');
    const r = await session.invoke('list_projects', { rootPath: root });
    if (!r.ok && /not found$/.test(r.error)) return; // the store's commands have not landed in this build
    assert.deepEqual(r, { ok: true, value: [] });
  });

  test('rejects with the bare text, a string without an "Error: " prefix', async () => {
    const r = await session.invoke('Get_duration', {});
    assert.deepEqual(r, { ok: false, error: 'Command Get_duration not found', type: 'string' });
  });

  test('keeps whole numbers and fractions apart (arguments cross as JSON text)', async () => {
    const r = await session.invoke('save_project_data', { projectPath: '/nonexistent', data: '{}', timestamp: 1.5 });
    if (!r.ok && /not found$/.test(r.error)) return;
    assert.equal(r.ok, false);
    assert.match(r.error, /^invalid args `timestamp` for command `save_project_data`: invalid type: floating point/);
  });

  test('answers asynchronous commands on the page (answers marshalled to the main thread)', async () => {
    const root = tempDir('trimlark-ws-');
    const r = await session.invoke('create_project_setup', {
      rootPath: root, projectName: 'Demo',
      config: { name: 'Demo', width: 1920, height: 1080, fps: 23.976, backgroundColor: '#000000', sampleRate: 48000 },
    });
    if (!r.ok && /not found$/.test(r.error)) return;
    assert.deepEqual(r, { ok: true, value: join(root, 'Demo') });
    assert.match(readFileSync(join(root, 'Demo', 'projectConfig.json'), 'utf8'), /"fps": 23\.976/);
  });

  test('carries a 6 MB argument and a 6 MB event intact', async () => {
    const r = await session.executeAsync(`
      const big = 'A'.repeat(6 * 1024 * 1024 - 3) + 'é/"';
      let payload, arrived;
      const wait = new Promise((res) => (arrived = res));
      const un = await window.__TRIMLARK__.listen('big-event', (p) => { payload = p; arrived(); });
      const t0 = performance.now();
      await window.__TRIMLARK__.invoke('plugin:event|emit', { event: 'big-event', payload: big });
      await wait;
      un();
      const notFound = await window.__TRIMLARK__.invoke('no_such_command', { data: big }).catch((e) => e);
      return { same: payload === big, length: payload.length, ms: performance.now() - t0, notFound };`);
    assert.equal(r.same, true);
    assert.equal(r.notFound, 'Command no_such_command not found');
  });

  test('a project saved through the channel is stored byte for byte', async () => {
    const dir = tempDir('trimlark-saved-');
    // Long texts go as raw bytes, ASCII or not; short ones as JSON.
    const texts = [
      '{"clips":[' + '{"name":"a\\"b","at":1.5},'.repeat(40000) + '{}]}\n',
      '{"name":"Ação 🎬 \\u00e9\\n"}' + ' '.repeat(300000) + 'é',
      '{"name":"Ação"}',
    ];
    for (const [i, text] of texts.entries()) {
      const r = await session.executeAsync(`return await window.__TRIMLARK__.invoke('save_project_data', { projectPath: arguments[0], data: arguments[1], timestamp: arguments[2] }).then((v) => ({ v }), (e) => ({ e }));`, [dir, text, 1000 + i]);
      assert.deepEqual(r, { v: null });
      assert.ok(readFileSync(join(dir, `main${1000 + i}.project`)).equals(Buffer.from(text, 'utf8')), `text ${i}`);
    }
    assert.deepEqual(readdirSync(dir).sort(), ['main1000.project', 'main1001.project', 'main1002.project']);
  });

  test('answers still in flight when the page reloads reach no page and harm nothing', async () => {
    const dir = tempDir('trimlark-inflight-');
    const video = join(dir, 'big.mp4');
    spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=24', '-t', '2', '-c:v', 'libx264', '-preset', 'ultrafast', video]);
    for (let round = 0; round < 5; round++) {
      // Slow answers from worker threads, large calls through the page origin, events, then away.
      await session.execute(`
        const [video, dir] = arguments;
        const t = window.__TRIMLARK__;
        window.__inflight = { frames: 0, bulk: 0 };
        for (let i = 0; i < 24; i++) t.invoke('get_video_frame', { path: video, timeMs: i * 80 }).then(() => window.__inflight.frames++, () => {});
        const frame = 'data:image/png;base64,' + 'A'.repeat(3 * 1024 * 1024);
        for (let i = 0; i < 6; i++) t.invoke('save_export_frame', { projectPath: dir, frameIndex: i, pngBase64: frame }).then(() => window.__inflight.bulk++, () => {});
        t.listen('inflight', () => {}).then(() => t.invoke('plugin:event|emit', { event: 'inflight', payload: 'x'.repeat(100000) }));
        return 1;`, [video, dir]);
      await sleep(round * 150);
      await session.execute('location.reload()');
      await waitFor(async () => (await session.execute('return document.readyState')) === 'complete' && !(await session.execute('return !!window.__inflight')),
        { what: 'the reloaded page' });
    }
    // Whatever was still on its way has arrived by now; the new page is answered as usual.
    await sleep(3000);
    const r = await session.executeAsync(`
      const got = await window.__TRIMLARK__.invoke('get_video_frame', { path: arguments[0], timeMs: 500 });
      return got.slice(0, 23);`, [video]);
    assert.equal(r, 'data:image/jpeg;base64,');
  });
});

describe('grants', () => {
  const cases = [
    ['plugin:window|set_title', { title: 'x' }, 'Command plugin:window|set_title not allowed by ACL'],
    ['plugin:dialog|confirm', { message: 'x' }, 'Command plugin:dialog|confirm not allowed by ACL'],
    ['plugin:nosuch|x', {}, 'Command plugin:nosuch|x not allowed by ACL'],
    ['plugin:fs|read_file', { path: '/etc/hostname' }, 'Command plugin:fs|read_file is not available'],
    ['plugin:shell|execute', { program: 'sh' }, 'Command plugin:shell|execute is not available'],
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, 'only http and https links open outside the editor'],
    ['plugin:opener|reveal_item_in_dir', { path: '/etc' }, 'Command plugin:opener|reveal_item_in_dir is not available'],
  ];
  for (const [cmd, args, text] of cases) {
    test(`${cmd} is refused`, async () => {
      assert.deepEqual(await session.invoke(cmd, args), { ok: false, error: text, type: 'string' });
    });
  }

  test('window.confirm answers a promise refused by the grants; window.alert does not block', async () => {
    const r = await session.executeAsync(`
      const c = await window.confirm('sure?').then(() => 'resolved', (e) => e);
      const t0 = performance.now(); window.alert('hello'); return { c, alertMs: performance.now() - t0 };`);
    assert.equal(r.c, 'Command plugin:dialog|confirm not allowed by ACL');
    assert.ok(r.alertMs < 50);
  });

  test('window queries: maximized at start, minimum size holds, restored size is 1280 x 720', async () => {
    assert.deepEqual(await session.invoke('plugin:window|is_maximized'), { ok: true, value: true });
    assert.deepEqual(await session.invoke('plugin:window|title'), { ok: true, value: 'Trimlark' });
    const env = display.env();
    const id = x11(env, 'xdotool', ['search', '--onlyvisible', '--name', '^Trimlark$']).split('\n')[0];
    x11(env, 'wmctrl', ['-i', '-r', id, '-b', 'remove,maximized_vert,maximized_horz']);
    await waitFor(async () => (await session.invoke('plugin:window|is_maximized')).value === false, { what: 'restore' });
    const restored = await waitFor(async () => {
      const s = (await session.invoke('plugin:window|inner_size')).value;
      return s.width === 1280 && s.height === 720 && s;
    }, { what: 'the restored size', timeout: 5000 }).catch(async () => (await session.invoke('plugin:window|inner_size')).value);
    assert.deepEqual(restored, { width: 1280, height: 720 });
    x11(env, 'xdotool', ['windowsize', id, '300', '300']);
    await sleep(500);
    const small = (await session.invoke('plugin:window|inner_size')).value;
    assert.ok(small.width >= 800 && small.height >= 600, JSON.stringify(small));
  });
});

describe('events and dialogs', () => {
  test('an event reaches the page, and not after unlisten', async () => {
    const r = await session.executeAsync(`
      const seen = [];
      const un = await window.__TRIMLARK__.listen('export-progress', (p) => seen.push(p));
      await window.__TRIMLARK__.invoke('plugin:event|emit', { event: 'export-progress', payload: 42 });
      await new Promise((r) => setTimeout(r, 100));
      un();
      await window.__TRIMLARK__.invoke('plugin:event|emit', { event: 'export-progress', payload: 100 });
      await new Promise((r) => setTimeout(r, 100));
      return seen;`);
    assert.deepEqual(r, [42]);
  });

  test('the dialog test hook answers in order and logs what was asked', async () => {
    const r = await session.executeAsync(`
      const i = (c, a) => window.__TRIMLARK__.invoke(c, a);
      return [await i('plugin:dialog|open', { options: { directory: true } }),
              await i('plugin:dialog|open', { options: { multiple: true, filters: [{ name: 'Media', extensions: ['mp4'] }] } }),
              await i('plugin:dialog|save', { options: { title: 'Export Final Video' } }),
              await i('plugin:dialog|message', { message: 'Delete?', buttons: 'YesNo' }),
              await i('plugin:dialog|open', {}).catch((e) => e)];`);
    assert.deepEqual(r.slice(0, 4), ['/tmp/picked folder', ['/a.mp4', '/b.mp4'], null, 'Yes']);
    assert.match(r[4], /no scripted dialog answer left/);
    const log = readFileSync(dialogFile + '.log', 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    const save = log.find((l) => l.command === 'save');
    assert.equal(save.args.options.title, 'Export Final Video');
  });
});

describe('asset protocol', () => {
  test('serves local files with ranges and the page origin in the cross-origin header', async () => {
    const dir = tempDir('trimlark-asset-');
    const file = join(dir, 'clip été #1 %.txt');
    writeFileSync(file, '0123456789abcdefghij');
    const r = await session.executeAsync(`
      const url = 'asset://localhost/' + encodeURIComponent(args[0]);
      const whole = await fetch(url);
      const part = await fetch(url, { headers: { Range: 'bytes=10-14' } });
      const suffix = await fetch(url, { headers: { Range: 'bytes=-3' } });
      const bad = await fetch(url, { headers: { Range: 'bytes=50-60' } });
      const missing = await fetch('asset://localhost/' + encodeURIComponent(args[0] + '.nope'));
      // A cross-origin read that succeeds at all proves the allow-origin header.
      return { status: whole.status, text: await whole.text(),
               partStatus: part.status, part: await part.text(), range: part.headers.get('content-range'),
               suffix: await suffix.text(), bad: bad.status, missing: missing.status };`, [file]);
    assert.deepEqual(r, {
      status: 200, text: '0123456789abcdefghij',
      partStatus: 206, part: 'abcde', range: 'bytes 10-14/20', suffix: 'hij', bad: 416, missing: 404,
    });
  });
});

describe('media server', () => {
  test('plays a file for the page, which holds the run\'s key, and answers nobody without it', async () => {
    const dir = tempDir('trimlark-media-');
    const file = join(dir, 'sound été #1 %.mp3');
    const made = spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', file]);
    assert.equal(made.status, 0, String(made.stderr));
    const key = await session.execute('return window.__TRIMLARK__.mediaKey');
    assert.match(key, /^[0-9a-f]{64}$/);
    const url = 'http://127.0.0.1:1234/' + encodeURIComponent(file);
    // The page's own sound element, as the source monitor uses it.
    const played = await session.executeAsync(`
      const load = (src) => new Promise((resolve) => {
        const a = new Audio();
        a.onloadedmetadata = () => resolve({ duration: Math.round(a.duration * 10) / 10 });
        a.onerror = () => resolve({ error: a.error && a.error.code });
        a.src = src;
      });
      return { keyed: await load(args[0] + '?key=' + window.__TRIMLARK__.mediaKey), bare: await load(args[0]) };`, [url]);
    assert.deepEqual(played.keyed, { duration: 1 });
    assert.ok(played.bare.error, JSON.stringify(played.bare));
    // Any other program: the key or nothing, and nothing says whether the file exists.
    const keyed = await fetch(url + '?key=' + key, { headers: { Range: 'bytes=0-9' } });
    assert.equal(keyed.status, 206);
    assert.ok(Buffer.from(await keyed.arrayBuffer()).equals(readFileSync(file).subarray(0, 10)));
    for (const bad of [url, url + '?key=', url + '?key=' + key.replace(/.$/, (c) => (c === '0' ? '1' : '0')), url + '.nope']) {
      const r = await fetch(bad, { headers: { Origin: 'https://another.site', 'Sec-Fetch-Site': 'cross-site' } });
      assert.equal(r.status, 403, bad);
      assert.equal((await r.arrayBuffer()).byteLength, 0, bad);
    }
  });
});

describe('lifecycle', () => {
  test('browser storage survives a restart', async () => {
    await session.execute('localStorage.setItem("trimlark_settings_folder", "/home/u/trimlark_settings")');
    await sleep(300);
    await session.close();
    session = await driver.session();
    assert.equal(await session.execute('return localStorage.getItem("trimlark_settings_folder")'), '/home/u/trimlark_settings');
  });

  test('closing the window exits with 0 and start-up prints nothing of its own', async () => {
    const env = display.env({ XDG_DATA_HOME: dataHome });
    const app = launchApp(env);
    const id = await app.windowId();
    await sleep(1500);
    x11(env, 'wmctrl', ['-i', '-c', id]);
    const code = await Promise.race([app.exited, sleep(10000).then(() => 'still running')]);
    assert.equal(code, 0, app.stderr());
    assert.doesNotMatch(app.stdout() + app.stderr(), /running the application failed|Command /);
  });

  test('when the page\'s process dies the window loads the page again and runs on', async () => {
    const env = display.env({ XDG_DATA_HOME: dataHome });
    const app = launchApp(env);
    await app.windowId();
    const pagePids = () => {
      const r = spawnSync('pgrep', ['-P', String(app.proc.pid), '-f', 'WebKitWebProcess'], { encoding: 'utf8' });
      return r.stdout.trim().split('\n').filter(Boolean).map(Number);
    };
    const [first] = await waitFor(() => { const p = pagePids(); return p.length && p; }, { what: 'the page\'s process' });
    await sleep(1500);
    process.kill(first, 'SIGKILL');
    await waitFor(() => /the page's process crashed; loading the page again/.test(app.stderr()), { what: 'the reload notice' });
    const [second] = await waitFor(() => { const p = pagePids().filter((pid) => pid !== first); return p.length && p; }, { what: 'a new page process' });
    assert.ok(second > 0);
    assert.equal(await Promise.race([app.exited, sleep(1000).then(() => 'running')]), 'running');
    app.proc.kill('SIGTERM');
    await app.exited;
  });

  test('a second copy opens its own window', async () => {
    const env = display.env({ XDG_DATA_HOME: dataHome });
    const a = launchApp(env);
    const b = launchApp(env);
    await a.windowId();
    await b.windowId();
    a.proc.kill('SIGTERM');
    b.proc.kill('SIGTERM');
  });

  test('without a display: exit 101 and the reason on stderr', async () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const app = launchApp(env);
    assert.equal(await app.exited, 101);
    assert.match(app.stderr(), /running the application failed/);
  });
});
