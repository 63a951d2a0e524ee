// Everyday edits in the real window with the real host, under Xvfb + openbox: both monitors
// playing a video whose frames show their own numbers (what the pictures show is read off the
// screen and the source canvas while the clocks run), short moves of a clip, and typing into the
// frame size fields. The steps build on one another and run in order on one window; a failed step
// skips the ones that need it.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { tempDir } from './lib.mjs';
import { barsNumber, barsVideo, endFreshMachine, freshMachine, latestSnapshot, pngRegion, roadSteps, screenGrab, sleep, waitFor } from './road-lib.mjs';

const SIZE = { width: 1280, height: 800 };
const FPS = 24;
/** Length of the numbered video (ten bands count 1024 frames). */
const VIDEO_SECONDS = 40;
/** Playing time of each monitor at least. */
const PLAY_MS = 8000;

/**
 * How long the host takes for one frame now (the slowest of three): it runs ffmpeg for each, and
 * on a busy machine that takes seconds, and drawing a 1080p frame in software takes more. A
 * picture may trail its clock by a few such fetches (five seconds at least); one that stands
 * still for the eight seconds of playing, or falls further behind with every fetch, trails by more.
 */
async function frameFetchSeconds() {
  let worst = 0;
  for (const at of [3000, 7000, 11000]) {
    const t0 = Date.now();
    const r = await session.invoke('get_video_frame', { path: join(projectDir, 'videos', 'bars.mp4'), timeMs: at });
    assert.equal(r.ok, true, JSON.stringify(r).slice(0, 200));
    worst = Math.max(worst, (Date.now() - t0) / 1000);
  }
  return worst;
}

let display, driver, session, road;
let base, answersFile, video, projectDir;
let kept = false;

const step = roadSteps({
  prefix: 'editing',
  get answersFile() { return answersFile; },
  current: () => ({ session, road }),
  onFailure: () => { kept = true; },
});

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const seconds = (timecode) => timecode.split(':').map(Number).reduce((a, b) => a * 60 + b, 0);
const snapshots = () => readdirSync(projectDir).filter((n) => /^main\d+\.project$/.test(n)).map((n) => JSON.parse(readFileSync(join(projectDir, n), 'utf8')));

const clipBox = () =>
  session.execute(`const el = document.querySelector('[data-testid=clip]'); if (!el) return null;
    const b = el.getBoundingClientRect(); const lane = el.closest('[data-drop-target=timeline-track]').getBoundingClientRect();
    return { left: b.left, top: b.top, width: b.width, height: b.height, laneLeft: lane.left, id: el.getAttribute('data-clip-id') };`);

/**
 * Records every change of an element's text as the page makes it: [Date.now(), text]. A busy
 * page may not run a timer for a second or more, but each change is stamped when it is made.
 */
const recordText = (css) =>
  session.execute(`window.__texts = []; window.__textWatch?.disconnect();
    const el = document.querySelector(arguments[0]);
    const note = () => window.__texts.push([Date.now(), el.textContent.trim()]);
    window.__textWatch = new MutationObserver(note);
    window.__textWatch.observe(el, { subtree: true, childList: true, characterData: true });
    note();`, [css]);
const recordedText = () => session.execute('window.__textWatch.disconnect(); return window.__texts');

/**
 * The checks of a monitor that played from `from` to `to` (Date.now()): `pictures` are
 * [time, shown seconds] read off the picture, `clock` [time, seconds] read off its time display.
 */
function checkPlayback(what, { pictures, clock, from, to, maxLag }, t) {
  const clockAt = (t) => [...clock].reverse().find((c) => c[0] <= t)?.[1];
  const playing = pictures.filter(([t]) => t > from && t < to);
  const lags = playing.filter(([t]) => t - from > 3000).map(([t, s]) => (clockAt(t) ?? s) - s);
  t?.diagnostic(`${what}: ${new Set(playing.map(([, s]) => s)).size} pictures while playing, lag after 3 s: max ${Math.max(...lags).toFixed(2)} s, mean ${(lags.reduce((a, b) => a + b, 0) / lags.length).toFixed(2)} s (${maxLag.toFixed(1)} s allowed): ${lags.map((l) => l.toFixed(1)).join(' ')}`);
  const shown = playing.map(([, s]) => s);
  const report = () => `${what}: ${JSON.stringify(playing.map(([t, s]) => [t - from, s, clockAt(t)]))}`;
  // The picture changes while playing and never goes back to an earlier frame.
  assert.ok(new Set(shown).size >= 3, `the picture changes while playing; ${report()}`);
  for (let i = 1; i < shown.length; i++) assert.ok(shown[i] >= shown[i - 1], `the picture went back at ${i}; ${report()}`);
  // It follows the clock: never ahead of it, and once the first pictures have come, never far behind.
  for (const [t, s] of playing) {
    const c = clockAt(t);
    if (c === undefined) continue;
    assert.ok(s <= c + 2.5 / FPS + 0.05, `a picture ahead of its clock (${s} at ${c}); ${report()}`);
    if (t - from > 3000) assert.ok(c - s <= maxLag, `the picture ${c - s} s behind its clock (${maxLag.toFixed(1)} s allowed); ${report()}`);
  }
}

/**
 * The clock's display moved evenly with wall time while playing: what it showed stayed the time
 * played. A busy page may put a time on screen some hundred ms after it was read; within each
 * second the freshest of them counts.
 */
function checkEven(what, clock, from, to, t) {
  const during = clock.filter(([t, c]) => t > from && t < to && c > 0);
  assert.ok(during.length >= 10, `${what}: changes ${JSON.stringify(clock)}`);
  const freshest = new Map();
  for (const [at, c] of during) {
    const second = Math.floor((at - from) / 1000);
    freshest.set(second, Math.max(freshest.get(second) ?? -Infinity, c - (at - from) / 1000));
  }
  const drift = [...freshest.values()];
  const spread = Math.max(...drift) - Math.min(...drift);
  const gaps = during.slice(1).map(([t], i) => t - during[i][0]).sort((a, b) => a - b);
  t?.diagnostic(`${what}: ${during.length} changes, spread ${spread.toFixed(2)} s, gaps median ${gaps[gaps.length >> 1]} ms max ${gaps.at(-1)} ms, started ${(-Math.max(...drift)).toFixed(2)} s after the press`);
  // It moves every 100 ms, but for the moments a busy page does nothing at all.
  assert.ok(gaps[gaps.length >> 1] <= 250, `${what} moved in steps of ${gaps[gaps.length >> 1]} ms`);
  assert.ok(spread <= 0.3, `${what} strayed ${spread.toFixed(2)} s from wall time: ${JSON.stringify(during.map(([t, c]) => [t - from, c]))}`);
  // Never ahead of the time since the press.
  const before = [...clock].reverse().find(([at]) => at <= from)?.[1] ?? 0;
  for (const [at, c] of during) assert.ok(c - before <= (at - from) / 1000 + 0.1, `${what} showed ${c} s ${at - from} ms after the press from ${before} s`);
  // The longest the page stood still.
  return gaps.at(-1) / 1000;
}

/**
 * Plays from a press to a second press: at least `PLAY_MS`, and on until `pictures(from)` has
 * counted four different pictures while playing (a busy host takes seconds for a frame), for
 * at most six such frames and never past the video's end. Answers the times of the presses.
 */
async function playFor(press, pictures, fetchSeconds) {
  const most = Math.min((VIDEO_SECONDS - 8) * 1000, Math.max(2 * PLAY_MS, 6000 * fetchSeconds));
  const from = Date.now();
  await press();
  await sleep(PLAY_MS);
  await waitFor(async () => (await pictures(from)) >= 4, { timeout: most - PLAY_MS, interval: 250, what: 'four pictures while playing' }).catch(() => {});
  await press();
  return { from, to: Date.now() };
}

before(async () => {
  base = tempDir('trimlark-editing-');
  for (const d of ['media', 'picks/data', 'picks/ws']) mkdirSync(join(base, d), { recursive: true });
  video = barsVideo(join(base, 'media', 'bars.mp4'), { seconds: VIDEO_SECONDS, fps: FPS });
  projectDir = join(base, 'picks', 'ws', 'project_trimlark', 'Edits');
  answersFile = join(base, 'dialogs.json');
  writeFileSync(answersFile, JSON.stringify([
    join(base, 'picks', 'data'), // settings folder
    join(base, 'picks', 'ws'), // workspace
    [video], // Import Media
  ]));
  let open;
  ({ display, driver, open } = await freshMachine(base, answersFile, SIZE));
  ({ session, road } = await open());
});

after(() => endFreshMachine({ session, driver, display, base, kept }));

describe('everyday edits in the real window', () => {
  const PLACED = 'a project with the numbered video imported and placed at 0 s';

  step(PLACED, [], async (t) => {
    await road.waitVisible('[data-testid=settings-dialog]');
    await road.click('[data-testid=pick-settings]');
    await road.waitToast(/settings successfully updated to/);
    await road.click('[data-testid=pick-workspace]');
    await road.waitToast(/workspace successfully updated to/);
    await road.click('[data-testid=settings-apply]');
    // The dialog leaves with an animation, which a very busy page plays slowly.
    await road.waitGone('[data-testid=settings-dialog]', { timeout: 45000 });
    await road.click('[data-testid=new-project]');
    await road.waitVisible('[data-testid=new-project-dialog]');
    await road.type('[data-testid=np-name]', 'Edits');
    await road.choose('[data-testid=np-fps]', '24 FPS');
    await road.click('[data-testid=np-create]');
    await road.waitGone('[data-testid=new-project-dialog]', { timeout: 45000 });
    await road.click('[data-testid=project-card]');
    await road.waitVisible('[data-testid=editor-screen]');
    await road.click('[data-testid=import-media]');
    await road.waitToast(/1 asset\(s\) imported/, 45000);
    await road.waitVisible('[data-testid=asset-duration]', { text: new RegExp(`00:${VIDEO_SECONDS}\\.00`), timeout: 30000 });
    const card = await road.rect('[data-testid=asset-card]');
    const ruler = await road.rect('[data-testid=ruler]');
    const area = await road.rect('[data-testid=timeline-area]');
    const drag = () => road.xdrag({ x: card.x + card.width / 2, y: card.y + card.height / 2 }, { x: ruler.left + 1, y: Math.min(area.bottom - 20, ruler.bottom + 110) });
    await drag();
    // A drag between two X programs that a very busy machine lost is tried once more.
    const placed = () => road.count('[data-testid=clip]').then((n) => n > 0);
    if (!(await waitFor(placed, { timeout: 15000, what: 'the clip' }).catch(() => false))) {
      t.diagnostic('the first drag of the card placed nothing; dragged again');
      await drag();
    }
    await waitFor(() => latestSnapshot(projectDir)?.data.clips?.length === 1, { timeout: 30000, what: 'a snapshot with the clip' });
  });

  step('the history holds settled states only: no snapshot with the import\'s stand-in duration', [PLACED], async () => {
    const all = snapshots();
    assert.ok(all.length >= 1);
    for (const snap of all) {
      for (const a of snap.assets ?? []) assert.equal(a.duration, VIDEO_SECONDS, `a snapshot with ${a.name} at ${a.duration} s of ${all.length}`);
    }
  });

  step('the program monitor plays: its picture follows the clock, which runs with wall time', [PLACED], async (t) => {
    const fetch = await frameFetchSeconds();
    const maxLag = Math.max(5, 4 * fetch);
    t.diagnostic(`a frame from the host takes up to ${fetch.toFixed(2)} s now`);
    const box = await road.rect('[data-testid=program-canvas]');
    // The drop puts the clip where the pointer let go, a frame or two after 0 s: the picture at a
    // time of the timeline is the clip's frame that far into it.
    const clipStart = latestSnapshot(projectDir).data.clips[0].start;
    t.diagnostic(`the clip starts at ${clipStart} s`);
    /** The frame number the monitor shows, from a screenshot. */
    const shownNow = async () => {
      const file = await session.screenshot('editing-program-paused');
      const row = pngRegion(file, { x: box.x + 2, y: box.y + box.height * 0.3, width: box.width - 4, height: 1 });
      return barsNumber(row.width, (x) => row.data[x * 3]);
    };
    // A strip through the bands, read off the screen five times a second.
    const y = box.y + box.height * 0.3;
    const grab = screenGrab(display.env(), display.display, { x: box.x + road.offset.x + 2, y: y + road.offset.y, width: box.width - 4, height: 2 }, 5);
    let from, to, paused;
    try {
      await waitFor(() => grab.frames.length > 0, { timeout: 20000, what: 'the screen grab to start' });
      await recordText('[data-testid=timecode]');
      await sleep(600);
      const distinct = (from) => new Set(grab.frames.filter((f) => f.at > from).map((f) => barsNumber(f.width, (x) => f.data[x * 3]))).size;
      ({ from, to } = await playFor(() => road.click('[data-testid=transport-play]'), distinct, fetch));
      // The pause puts the clock where it stopped on screen: the timecode stands still from then on.
      await waitFor(async () => {
        const now = seconds((await road.texts('[data-testid=timecode]'))[0]);
        const still = now === paused && (await session.execute('return document.querySelector("[data-testid=transport-play]").title')) === 'Play';
        paused = now;
        return still;
      }, { timeout: 30000, interval: 400, what: 'the timecode to stand still after the pause' });
    } catch (e) {
      grab.kill();
      throw e;
    }
    const frames = await grab.stop();
    // After the pause the picture comes to the frame where the clock stopped.
    let last;
    await waitFor(async () => Math.abs(clipStart + (last = await shownNow()) / FPS - paused) <= 2.5 / FPS + 0.01,
      { timeout: Math.max(10000, 6000 * fetch), interval: 300, what: `the program picture at the paused ${paused} s` }).catch((e) => {
      e.message += ` (it shows ${last / FPS} s of the clip, which starts at ${clipStart} s)`;
      throw e;
    });
    const clock = (await recordedText()).map(([t, text]) => [t, seconds(text)]);
    // A page that did nothing at all for a while (a very busy machine) shows its pictures that much later.
    const stalled = checkEven('the timecode', clock, from, to, t);
    checkPlayback('program monitor', { pictures: frames.map((f) => [f.at, clipStart + barsNumber(f.width, (x) => f.data[x * 3]) / FPS]), clock, from, to, maxLag: maxLag + stalled }, t);
    const start = [...clock].reverse().find(([at]) => at <= from)?.[1] ?? 0;
    assert.ok(Math.abs(paused - start - (to - from) / 1000) <= 1.5 + stalled, `played from ${start} s to ${paused} s in ${to - from} ms`);
  });

  step('the source monitor plays the asset: its picture follows its clock', [PLACED], async (t) => {
    const fetch = await frameFetchSeconds();
    const maxLag = Math.max(5, 4 * fetch);
    await road.click('[data-testid=asset-card]');
    await road.waitVisible('[data-testid=source-canvas]');
    const pane = await road.rect('[data-testid=pane-source]');
    await road.hover({ x: pane.x + pane.width / 2, y: pane.y + pane.height * 0.75 });
    // The canvas is the picture: read it in the page, with the shown time.
    await session.execute(`window.__source = []; clearInterval(window.__sourceSampler);
      window.__sourceSampler = setInterval(() => {
        const cv = document.querySelector('[data-testid=source-canvas]'); const t = document.querySelector('[data-testid=source-time]');
        const row = cv.getContext('2d').getImageData(0, Math.floor(cv.height * 0.3), cv.width, 1).data;
        let n = 0; for (let k = 0; k < 10; k++) if (row[Math.floor((k + 0.5) * cv.width / 10) * 4] > 128) n |= 1 << k;
        window.__source.push([Date.now(), n, parseFloat(t.innerText)]);
      }, 200);`);
    await sleep(600);
    const distinct = (from) => session.execute('return new Set(window.__source.filter((s) => s[0] > arguments[0]).map((s) => s[1])).size', [from]);
    // Space over the source pane
    const { from, to } = await playFor(() => road.keys('\uE00D'), distinct, fetch);
    // Stopped, the shown time stands still.
    let paused;
    await waitFor(async () => {
      const now = Number.parseFloat((await road.texts('[data-testid=source-time]'))[0]);
      const still = now === paused && (await session.execute('return document.querySelector("[data-testid=source-dot]").dataset.playing')) === 'false';
      paused = now;
      return still;
    }, { timeout: 30000, interval: 400, what: 'the source time to stand still after the pause' });
    await waitFor(async () => {
      const last = (await session.execute('return window.__source.at(-1)')) ?? [];
      return Math.abs(last[1] / FPS - paused) <= 2.5 / FPS + 0.01;
    }, { timeout: Math.max(10000, 6000 * fetch), interval: 200, what: `the source picture at the paused ${paused} s` });
    const samples = await session.execute('clearInterval(window.__sourceSampler); return window.__source');
    checkPlayback('source monitor', { pictures: samples.map(([t, n]) => [t, n / FPS]), clock: samples.map(([t, , s]) => [t, s]), from, to, maxLag }, t);
    assert.ok(paused > 2, `the source played to ${paused} s in ${to - from} ms`);
  });

  step('short moves of the clip along its track: 17 px, one second, 62 px', [PLACED], async () => {
    const pps = Number(await session.execute('return document.querySelector("[data-testid=zoom]").value'));
    const start0 = latestSnapshot(projectDir).data.clips[0].start;
    let expected = start0;
    for (const dx of [17, pps, 62]) {
      const b = await clipBox();
      const at = { x: b.left + 40, y: b.top + b.height / 2 };
      await road.xdrag(at, { x: at.x + dx, y: at.y });
      expected += dx / pps;
      await waitFor(async () => { const n = await clipBox(); return Math.abs(n.left - b.left - dx) <= 1.5; },
        { timeout: 10000, what: `the block ${dx} px right of ${b.left}` });
      const snap = await waitFor(() => { const s = latestSnapshot(projectDir); return Math.abs(s.data.clips[0].start - expected) < 0.12 && s; },
        { timeout: 10000, what: `a snapshot with the clip at ${expected.toFixed(2)} s` });
      assert.equal(snap.data.clips.length, 1);
      assert.equal(snap.data.clips[0].id, b.id);
    }
    await road.shot('editing-short-moves');
  });

  step('a trim edge stays under the pointer: 30 px in at the default zoom, 40 px out at 20 px a second', [PLACED], async () => {
    const zone = (scroll = false) => session.execute(`const z = document.querySelector('[data-testid=clip] [data-testid=trim-right]');
      if (arguments[0]) z.scrollIntoView({ block: 'nearest', inline: 'center' });
      const b = z.getBoundingClientRect(); const c = z.closest('[data-testid=clip]').getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2, edge: c.right };`, [scroll]);
    const setZoom = (v) => session.execute(`const el = document.querySelector('[data-testid=zoom]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[0]);
      el.dispatchEvent(new Event('input', { bubbles: true }));`, [String(v)]);
    let duration = latestSnapshot(projectDir).data.clips[0].duration;
    for (const [pps, dx] of [[10, -30], [20, 40]]) {
      await setZoom(pps);
      await waitFor(async () => Number(await session.execute('return document.querySelector("[data-testid=zoom]").value')) === pps, { what: `the zoom at ${pps}` });
      // The block glides to its place at the new zoom; a press meanwhile would miss the zone.
      await waitFor(async () => (await session.execute('return getComputedStyle(document.querySelector("[data-testid=clip]")).transform')) === 'none',
        { timeout: 10000, what: 'the block to stand still' });
      const z = await zone(true);
      const grip = z.edge - z.x;
      await road.xdrag({ x: z.x, y: z.y }, { x: z.x + dx, y: z.y });
      duration += dx / pps;
      const snap = await waitFor(() => { const s = latestSnapshot(projectDir); return Math.abs(s.data.clips[0].duration - duration) < 0.12 && s; },
        { timeout: 10000, what: `a snapshot with the clip ${duration.toFixed(2)} s long` });
      duration = snap.data.clips[0].duration;
      // The edge ended where the pointer let go of it (it was pressed `grip` px inside the edge).
      await waitFor(async () => Math.abs((await zone()).edge - grip - (z.x + dx)) <= 1.5, { timeout: 10000, what: `the edge under the pointer at ${z.x + dx}` });
    }
    await setZoom(10);
    await road.shot('editing-trim');
  });

  step('typing the frame size: a click, Backspace and "640" give 640, as typed and as saved', [PLACED], async () => {
    await road.click('[data-testid=editor-settings]');
    await road.waitVisible('[data-testid=st-width]');
    const field = (css) => session.execute('return document.querySelector(arguments[0]).value', [css]);
    for (const [css, digits] of [['[data-testid=st-width]', '640'], ['[data-testid=st-height]', '360']]) {
      await road.click(css);
      await road.keys('\uE003'); // Backspace
      assert.equal(await field(css), '', `${css} emptied by Backspace`);
      for (let i = 1; i <= digits.length; i++) {
        await road.keys(digits[i - 1]);
        assert.equal(await field(css), digits.slice(0, i));
      }
    }
    await road.shot('editing-frame-size');
    await road.click('[data-testid=settings-apply]');
    await road.waitGone('[data-testid=settings-dialog]', { timeout: 45000 });
    await waitFor(() => { const c = JSON.parse(readFileSync(join(projectDir, 'projectConfig.json'), 'utf8')); return c.width === 640 && c.height === 360; },
      { timeout: 30000, what: 'projectConfig.json at 640 x 360' });
    await road.waitVisible('[data-testid=program-monitor]', { text: new RegExp(escape('640 × 360')) });
  });
});
