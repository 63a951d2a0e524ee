// A heavy session in the real editor with the real host: a 1080p project holding four stacked
// 1080p clips, a clip at speed 2 and a text clip; 30 s of playback with seeks while playing, 50
// seeks, 50 rounds of split, delete and undo, two exports. At the end the host and the page are
// the ones that started (nothing crashed or was restarted), both files are sound MP4s showing the
// clip at speed 2, and the project reopens as it was.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { attachedEditor, residentMiB, startDisplay, tempDir, webProcesses } from './lib.mjs';
import {
  Road, colourStats, freshHome, heavyTimeline, latestSnapshot, makeHeavyMedia, meanDifference, pngRegion, probe, roadSteps, run, seedProject, sleep, waitFor,
} from './road-lib.mjs';

const PROJECT = 'Stress Cut';
const PPS = 50; // pixels a second once zoomed in
const STACK = 1.5; // seconds of the stacked clips
const FAST_SOURCE = 2; // seconds of source the clip at speed 2 plays
// How long the page may take to show what a press did: at load 100 on 8 cores, half a minute
// was not always enough.
const PATIENCE = 120000;

let display, editor, session, road;
let base, answersFile, media, projectDir, timeline, outputs, pagePid;
let kept = false;
const memory = { page: [], host: [] };
let sampler;

const roadStep = roadSteps({
  prefix: 'stress',
  get answersFile() { return answersFile; },
  current: () => ({ session, road }),
  onFailure: () => { kept = true; },
});
/** A road step that notes the memory of the page's process and the host's after it. */
const step = (name, needs, fn, options) => roadStep(name, needs, async (t) => {
  await fn(t);
  console.log(`# after "${name}": page ${residentMiB(pagePid)} MiB, host ${residentMiB(editor.app.proc.pid)} MiB`);
}, options);

const timecode = async () => {
  const [text] = await road.texts('[data-testid=timecode]');
  const [m, s] = (text ?? '').split(':').map(Number);
  return m * 60 + s;
};
const clipCount = () => road.count('[data-testid=clip]');
const clipIds = () => session.execute('return [...document.querySelectorAll("[data-testid=clip]")].map((c) => c.getAttribute("data-clip-id")).sort()');
/** Each block's clip, place and length as the timeline lays them out (before any glide). */
const clipShapes = () =>
  session.execute(`return [...document.querySelectorAll('[data-testid=clip]')].map((c) =>
    [c.getAttribute('data-clip-id'), c.style.left, c.style.width, c.closest('[data-drop-target=timeline-track]')?.getAttribute('data-track-id')].join(' ')).sort()`);

const undoToasts = () => session.execute('return (window.__roadToasts || []).filter((t) => /^undo$/i.test(t.text)).length');

/** A press on the ruler at timeline second t (a press lands 0.05 s before the pointer). */
async function seekTo(t, ruler) {
  ruler ??= await road.rect('[data-testid=ruler]');
  await road.xclick({ x: ruler.left + (t + 0.05) * PPS, y: ruler.top + ruler.height / 2 });
}

/** What the host printed that tells of a crash or a lost page. */
function troubleInOutput() {
  const err = editor.app.stderr();
  return err.split('\n').filter((l) => /page's process|pas panic|Segmentation|Aborted|CRITICAL|assertion/i.test(l));
}

before(async () => {
  base = tempDir('trimlark-stress-');
  mkdirSync(join(base, 'media'), { recursive: true });
  media = makeHeavyMedia(join(base, 'media'), { seconds: STACK, fastSeconds: FAST_SOURCE });
  outputs = [join(base, 'first.mp4'), join(base, 'second.mp4')];
  answersFile = join(base, 'dialogs.json');
  writeFileSync(answersFile, JSON.stringify(outputs));
  display = await startDisplay({ size: '1280x800x24' });
  editor = await attachedEditor(display.env(freshHome(base, answersFile)));
  // A machine under heavy load (the point of this road) answers slowly: wait long enough.
  session = await editor.session({ timeout: 120000 });
  await session.setTimeouts(120000);
  road = new Road(session);
  [pagePid] = webProcesses(editor.app.proc.pid);
  timeline = heavyTimeline({ stackSeconds: STACK, fastSource: FAST_SOURCE });
  projectDir = await seedProject(session, {
    settingsDir: join(base, 'settings'), workspaceParent: join(base, 'ws'), name: PROJECT,
    config: { width: 1920, height: 1080, fps: 24, backgroundColor: '#000000', sampleRate: 44100 },
    files: [...media.stacked, media.fast], clips: timeline.clips, tracks: timeline.tracks,
  });
  await session.execute('location.reload()');
  await waitFor(async () => (await session.execute('return document.readyState')) === 'complete', { timeout: 120000, what: 'the page to load again' });
  await road.captureConsole();
  await road.useX11(display.env());
  sampler = setInterval(() => {
    memory.page.push(residentMiB(pagePid));
    memory.host.push(residentMiB(editor.app.proc.pid));
  }, 2000);
});

after(async () => {
  clearInterval(sampler);
  if (kept && editor) {
    writeFileSync(join(base, 'editor.stderr'), editor.app.stderr());
    console.log(`# the editor's last words:\n# ${editor.app.stderr().split('\n').slice(-30).join('\n# ')}`);
  }
  const top = (list) => Math.max(0, ...list.filter((v) => v !== null));
  console.log(`# resident memory, most seen: page ${top(memory.page)} MiB, host ${top(memory.host)} MiB; page at the end ${memory.page.at(-1)} MiB`);
  await editor?.stop();
  await display?.stop();
  if (base && !kept) rmSync(base, { recursive: true, force: true });
  else if (base) console.log(`# kept ${base}`);
});

describe('a heavy session stays alive', () => {
  const OPEN = 'open the project: six clips on the timeline, zoomed in';
  const PLAYED = 'play 30 s, seeking back to the start while it plays';
  const SEEKED = 'seek 50 times';
  const EDITED = 'split, delete and undo 50 times: the clips as they were';
  const EXPORTED = 'export twice: two sound MP4 files showing the clip at speed 2';

  step(OPEN, [], async () => {
    await road.click('[data-testid=project-card]');
    await road.waitVisible('[data-testid=editor-screen]');
    await waitFor(async () => (await clipCount()) === timeline.clips.length, { timeout: PATIENCE, what: 'the clips on the timeline' });
    for (let i = 0; i < 4; i++) await road.chord('\uE009', '=');
    await waitFor(async () => Number(await session.execute('return document.querySelector("[data-testid=zoom]").value')) === PPS, { what: `the zoom at ${PPS} px/s` });
    await road.shot('stress-01-open');
  });

  step(PLAYED, [OPEN], async () => {
    await seekTo(0);
    await waitFor(async () => (await timecode()) <= 0.05, { timeout: PATIENCE, what: 'the playhead at the start' });
    await road.keys('\uE00D');
    // A busy page may take a while to start playing; then 30 s of playback.
    await waitFor(async () => (await timecode()) > 0.05, { timeout: PATIENCE, what: 'the playback to start' });
    const started = Date.now();
    let restarts = 0;
    while (Date.now() - started < 30000) {
      await sleep(1000);
      if ((await timecode()) > timeline.end) {
        await seekTo(0);
        restarts++;
      }
    }
    const at = await timecode();
    await road.keys('\uE00D');
    assert.ok(restarts >= 1, `the playhead never ran past the end in 30 s (at ${at} s)`);
    // Paused: the playhead stands still.
    await waitFor(async () => {
      const before = await timecode();
      await sleep(700);
      return (await timecode()) === before;
    }, { timeout: PATIENCE, what: `the playback paused (was at ${at} s)` });
  });

  step(SEEKED, [OPEN], async () => {
    let t = 0;
    const ruler = await road.rect('[data-testid=ruler]');
    for (let i = 0; i < 50; i++) {
      t = 0.1 + ((i * 0.37) % (timeline.end - 0.2));
      await seekTo(t, ruler);
    }
    // A busy machine may still be working through the presses.
    await waitFor(async () => Math.abs((await timecode()) - t) <= 0.05, { timeout: 60000, what: `the playhead at ${t} s` });
    await road.shot('stress-02-seeked');
  });

  step(EDITED, [OPEN], async () => {
    const before = await clipShapes();
    const n = before.length;
    const count = (want, what) => waitFor(async () => (await clipCount()) === want, { timeout: PATIENCE, interval: 50, what: `${want} clips after ${what}` });
    // Each edit is one undo step, whether or not its half second of quiet has passed; the
    // waits let the autosave of each step go out as a person's would.
    const quiet = () => sleep(650);
    // A clip on the second row: the timeline panel shows three rows.
    const block = await road.rect('[data-testid=clip][data-clip-id=stack-2]');
    const ruler = await road.rect('[data-testid=ruler]');
    const atItsPlace = (r) => Math.abs(r.x - block.x) <= 1 && Math.abs(r.width - block.width) <= 1 && Math.abs(r.y - block.y) <= 1;
    for (let i = 0; i < 50; i++) {
      // Blocks glide to their places after an undo: press the block once it stands there.
      await waitFor(async () => atItsPlace(await road.rect('[data-testid=clip][data-clip-id=stack-2]')), { timeout: PATIENCE, what: `the block back in its place (round ${i + 1})` });
      // The split takes the selected clip: wait for the selection, pressing again should a busy
      // page have lost the press.
      const selected = () => session.execute('return document.querySelector("[data-testid=clip][data-clip-id=stack-2]")?.getAttribute("data-selected") === "true"');
      for (let press = 0; press < 5 && !(await selected()); press++) {
        await road.xclick({ x: block.x + block.width / 2, y: block.y + block.height / 2 });
        await waitFor(selected, { timeout: PATIENCE / 5, what: 'the block selected' }).catch(() => {});
      }
      assert.ok(await selected(), `round ${i + 1}: the block selected`);
      const t = 0.3 + ((i * 0.29) % (STACK - 0.6));
      await seekTo(t, ruler);
      await waitFor(async () => Math.abs((await timecode()) - t) <= 0.05, { timeout: PATIENCE, what: `the playhead at ${t} s (round ${i + 1})` });
      await road.chord('\uE00A', 's');
      await count(n + 1, `split ${i + 1}`);
      await quiet();
      await road.keys('\uE017');
      await count(n, `delete ${i + 1}`);
      await quiet();
      // Undo back to the clips as they were: the delete, then the split. Each undo says so.
      const same = async () => JSON.stringify(await clipShapes()) === JSON.stringify(before);
      let presses = 0;
      for (; presses < 5 && !(await same()); presses++) {
        const said = await undoToasts();
        await road.chord('\uE009', 'z');
        await waitFor(async () => (await undoToasts()) > said, { timeout: PATIENCE, interval: 50, what: `undo ${presses + 1} of round ${i + 1}` });
      }
      assert.deepEqual(await clipShapes(), before, `round ${i + 1}: the clips as they were after ${presses} undos`);
      assert.equal(presses, 2, `round ${i + 1}: one undo for the delete and one for the split`);
    }
    const key = (c) => ({ id: c.id, name: c.name, start: c.start, duration: c.duration, trackId: c.trackId });
    const want = timeline.clips.map(key).sort((a, b) => a.id.localeCompare(b.id));
    await waitFor(() => {
      const clips = latestSnapshot(projectDir)?.data.clips;
      return clips && JSON.stringify(clips.map(key).sort((a, b) => a.id.localeCompare(b.id))) === JSON.stringify(want);
    }, { timeout: PATIENCE, what: 'a snapshot of the clips as they were' });
  });

  step(EXPORTED, [OPEN], async () => {
    for (const [i, file] of outputs.entries()) {
      const t0 = Date.now();
      if (i === 0) await road.click('[data-testid=export]');
      else await road.chord('\uE009', '\uE007');
      await road.waitVisible('[data-testid=export-overlay]', { timeout: 20000 });
      await road.waitGone('[data-testid=export-overlay]', { timeout: 900000 });
      await road.waitToast(/export finished/, 20000);
      console.log(`# export ${i + 1} (${timeline.end} s at 1920 x 1080) took ${((Date.now() - t0) / 1000).toFixed(1)} s`);
      const info = probe(file);
      const video = info.streams.find((s) => s.codec_type === 'video');
      const audio = info.streams.find((s) => s.codec_type === 'audio');
      assert.equal(video?.codec_name, 'h264', file);
      assert.equal(audio?.codec_name, 'aac', file);
      assert.deepEqual([video.width, video.height], [1920, 1080]);
      assert.ok(Math.abs(Number(info.format.duration) - timeline.end) <= 0.25, `${file}: ${info.format.duration} s, timeline ${timeline.end} s`);
      // Past the text, the clip at speed 2 alone: its source at twice the time into it.
      const at = timeline.end - 0.25;
      const frame = join(base, `export-${i + 1}.png`);
      const source = join(base, `source-${i + 1}.png`);
      run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-ss', String(at), '-i', file, '-frames:v', '1', '-vf', 'scale=480:270', frame]);
      run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-ss', String((at - STACK) * 2), '-i', media.fast, '-frames:v', '1', '-vf', 'scale=480:270', source]);
      const whole = { x: 0, y: 0, width: 480, height: 270 };
      const shown = pngRegion(frame, whole);
      assert.ok(colourStats(shown).saturated > 0.3, `the clip at speed 2 in ${file} at ${at} s`);
      const difference = meanDifference(shown, pngRegion(source, whole));
      assert.ok(difference < 20, `${file} at ${at} s against the source at ${(at - STACK) * 2} s: ${difference}`);
    }
  }, { dialogs: 2 });

  step('at the end: the same host and page, no crash told, the project reopens as it was', [OPEN], async () => {
    assert.equal(editor.app.proc.exitCode, null, 'the host is running');
    assert.equal(await session.execute('return 1 + 1'), 2, 'the page answers');
    assert.ok(webProcesses(editor.app.proc.pid).includes(pagePid), `the page's process ${pagePid} is the one that started`);
    assert.deepEqual(troubleInOutput(), []);
    await road.click('[data-testid=back]');
    await road.waitVisible('[data-testid=project-manager]');
    await road.click('[data-testid=project-card]');
    await road.waitVisible('[data-testid=editor-screen]');
    await waitFor(async () => (await clipCount()) === timeline.clips.length, { timeout: PATIENCE, what: 'the clips on the timeline' });
    assert.deepEqual(await clipIds(), timeline.clips.map((c) => c.id).sort());
    await road.shot('stress-03-reopened');
  });
});
