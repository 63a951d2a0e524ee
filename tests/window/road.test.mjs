// A person's road through the real editor with the real host, under Xvfb + openbox: first start
// on a fresh machine, a project, media imported by the dialog and by a file drop, a clip placed,
// moved by pointer, a text clip, an export checked with ffprobe. The steps depend on one another
// and run in order on one window; a failed step skips the ones that need it.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { tempDir } from './lib.mjs';
import {
  colourStats, endEditors, freshMachine, roadSteps, dialogLog, latestSnapshot, makeMedia, meanDifference, pngRegion, probe, run, shownPictures, sleep, waitFor,
} from './road-lib.mjs';

const SIZE = { width: 1280, height: 800 };
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const PROJECT = 'Road Trip';

let display, driver, session, road, openWindow;
let answers, base, answersFile, media, settingsDir, workspaceDir, projectDir, exportPath, secondWorkspace;

let restarts = 0;

/**
 * When the editor's process has gone (a crash), starts it again for the steps that follow, with
 * the dialog answers not used yet, so one crash does not hide the rest of the road. The crash
 * itself has already failed the step it happened in.
 */
async function ensureWindow() {
  if (!session) return;
  try {
    await session.execute('return 1');
    return;
  } catch {}
  restarts++;
  console.log(`# the editor had gone; its last output:\n# ${driver.log.join('').split('\n').slice(-30).join('\n# ')}`);
  // The driver may have lost only the page: end what is left of that editor (it holds the media
  // server's port) before the next one starts.
  endEditors(display.env());
  writeFileSync(answersFile, JSON.stringify(answers.slice(dialogLog(answersFile).length)));
  ({ session, road } = await openWindow());
}

/** Opens the road's project in the editor unless it is shown already (after a restart). */
async function openEditor() {
  if (await road.count('[data-testid=editor-screen]')) return;
  await road.click('[data-testid=project-card]');
  await road.waitVisible('[data-testid=editor-screen]');
}

const step = roadSteps({ prefix: 'road', get answersFile() { return answersFile; }, current: () => ({ session, road }), prepare: ensureWindow });

before(async () => {
  base = tempDir('trimlark-road-');
  for (const d of ['media', 'picks', 'out']) mkdirSync(join(base, d), { recursive: true });
  media = makeMedia(join(base, 'media'));
  settingsDir = join(base, 'picks', 'data', 'trimlark_settings');
  workspaceDir = join(base, 'picks', 'ws', 'project_trimlark');
  projectDir = join(workspaceDir, PROJECT);
  exportPath = join(base, 'out', 'road trip.mp4');
  secondWorkspace = join(base, 'picks', 'ws2', 'project_trimlark');
  mkdirSync(join(base, 'picks', 'data'), { recursive: true });
  mkdirSync(join(base, 'picks', 'ws'), { recursive: true });
  mkdirSync(join(base, 'picks', 'ws2'), { recursive: true });
  // The native dialogs answered in the order the road asks them.
  answersFile = join(base, 'dialogs.json');
  answers = [
    join(base, 'picks', 'data'), // settings folder
    join(base, 'picks', 'ws'), // workspace
    [media.video], // Import Media
    exportPath, // export's save dialog
    join(base, 'picks', 'ws2'), // workspace moved
    'Yes', // ...and its projects with it
  ];
  writeFileSync(answersFile, JSON.stringify(answers));
  let machine;
  ({ display, driver, ...machine } = await freshMachine(base, answersFile, SIZE));
  openWindow = machine.open;
  ({ session, road } = await openWindow());
  console.log(`# the page's viewport lies at ${road.offset.x},${road.offset.y} on the screen`);
});

after(async () => {
  await session?.close();
  await driver?.stop();
  await display?.stop();
});

const clipBoxes = () =>
  session.execute(`return [...document.querySelectorAll('[data-testid=clip]')].map((el) => {
    const b = el.getBoundingClientRect(); const lane = el.closest('[data-drop-target=timeline-track]');
    const l = lane ? lane.getBoundingClientRect() : null;
    return { id: el.getAttribute('data-clip-id'), left: b.left, top: b.top, width: b.width, height: b.height,
             laneLeft: l ? l.left : null, trackId: lane ? lane.getAttribute('data-track-id') : null, text: el.innerText.trim() };
  })`);

const pixelsPerSecond = async () => Number(await session.execute('const z = document.querySelector("[data-testid=zoom]"); return z ? z.value : 10'));

/** The program monitor's picture as drawn on the screen (from a screenshot file, or a new one). */
async function programPicture(nameOrFile) {
  const box = await road.rect('[data-testid=program-canvas]');
  const file = nameOrFile.endsWith('.png') ? nameOrFile : await road.shot(nameOrFile);
  const inset = 2;
  return pngRegion(file, { x: box.x + inset, y: box.y + inset, width: box.width - 2 * inset, height: box.height - 2 * inset });
}

describe('a person\'s road through the editor', () => {
  let emptyPicture;
  let placedAt = 0;

  step('first start on a fresh machine: the settings dialog asks for the folders', [], async () => {
    assert.equal(await session.execute('return localStorage.getItem("trimlark_settings_folder")'), null);
    await road.waitVisible('[data-testid=settings-dialog]');
    await road.waitVisible('[data-testid=project-manager]');
    assert.match((await road.texts('[data-testid=settings-crumb]'))[0], /trimlark \/ trimlark/i);
    assert.deepEqual(await road.texts('[data-testid=pick-settings]'), ['Set folder...']);
    assert.deepEqual(await road.texts('[data-testid=pick-workspace]'), ['Set workspace...']);
    await road.shot('road-01-first-start');

    await road.click('[data-testid=pick-settings]');
    await road.waitToast(new RegExp('settings successfully updated to: ' + escape(settingsDir)));
    assert.equal(await session.execute('return localStorage.getItem("trimlark_settings_folder")'), settingsDir);
    for (const d of ['fonts', 'effects', 'transitions', 'presets']) assert.ok(existsSync(join(settingsDir, d)), `${d} made in the settings folder`);

    await road.click('[data-testid=pick-workspace]');
    await road.waitToast(new RegExp('workspace successfully updated to: ' + escape(workspaceDir)));
    assert.ok(existsSync(workspaceDir));
    const settings = JSON.parse(readFileSync(join(settingsDir, 'trimlark_settings.json'), 'utf8'));
    assert.equal(settings.workspace, workspaceDir);
    await road.waitVisible('[data-testid=pick-workspace]', { text: new RegExp(escape(workspaceDir)) });
    await road.shot('road-02-folders-set');

    await road.click('[data-testid=settings-apply]');
    await road.waitGone('[data-testid=settings-dialog]');
    await road.waitVisible('[data-testid=workspace-path]', { text: new RegExp(escape(workspaceDir), 'i') });
    assert.equal(await road.count('[data-testid=project-card]'), 0);
  }, { dialogs: 2 });

  step('create a project and see its card', ['first start on a fresh machine: the settings dialog asks for the folders'], async () => {
    await road.click('[data-testid=new-project]');
    await road.waitVisible('[data-testid=new-project-dialog]');
    await road.type('[data-testid=np-name]', PROJECT);
    await road.choose('[data-testid=np-fps]', '24 FPS');
    await road.shot('road-03-new-project');
    await road.click('[data-testid=np-create]');
    await road.waitToast(/project created!/);
    await road.waitGone('[data-testid=new-project-dialog]');
    await road.waitVisible('[data-testid=project-card]', { text: /road trip/i });
    const config = JSON.parse(readFileSync(join(projectDir, 'projectConfig.json'), 'utf8'));
    assert.equal(config.name, PROJECT);
    assert.deepEqual([config.width, config.height, config.fps], [1920, 1080, 24]);
    for (const d of ['videos', 'exports']) assert.ok(existsSync(join(projectDir, d)), `${d} made`);
    await road.shot('road-04-project-card');
  });

  step('open the project: the editor with its panes', ['create a project and see its card'], async () => {
    // A person puts a font of their own into the settings folder's fonts for text clips.
    copyFileSync(FONT, join(settingsDir, 'fonts', 'DejaVuSans.ttf'));
    await road.click('[data-testid=project-card]');
    await road.waitVisible('[data-testid=editor-screen]');
    await road.waitVisible('[data-testid=project-title]', { text: /road trip/i });
    for (const pane of ['editor-header', 'library', 'pane-source', 'program-canvas', 'timeline']) {
      await road.waitVisible(`[data-testid=${pane}]`);
    }
    const header = await road.rect('[data-testid=editor-header]');
    assert.equal(Math.round(header.height), 48);
    const sidebar = await road.rect('[data-testid=library]');
    assert.equal(Math.round(sidebar.width), 256);
    const timeline = await road.rect('[data-testid=pane-timeline]');
    assert.ok(Math.abs(timeline.height - 300) <= 1, `timeline panel ${timeline.height} px high`);
    await sleep(500); // let the monitor draw its first, empty frame
    emptyPicture = await programPicture('road-05-editor-empty');
  });

  step('import a video through the import dialog: its card with a thumbnail', ['open the project: the editor with its panes'], async () => {
    await road.click('[data-testid=import-media]');
    // Copying and measuring run beside the other host work: allow for a busy machine.
    await road.waitToast(/1 asset\(s\) imported/, 45000);
    await road.waitVisible('[data-testid=asset-card]', { text: /testclip\.mp4/i });
    assert.ok(existsSync(join(projectDir, 'videos', 'testclip.mp4')));
    // The thumbnail is made by ffmpeg in the host and shown through the asset protocol.
    await waitFor(
      () => session.execute('const img = document.querySelector("[data-testid=asset-card] img[data-testid=asset-thumb]"); return !!img && img.complete && img.naturalWidth > 0'),
      { timeout: 30000, what: 'the card\'s thumbnail to load' },
    );
    await waitFor(() => readdirSync(join(projectDir, 'thumbnails')).some((n) => n.startsWith('testclip.mp4')), { what: 'a thumbnail file' });
    await road.waitVisible('[data-testid=asset-duration]', { text: /00:03\.00|00:02\.9\d/ });
    await road.shot('road-06-imported');
  }, { dialogs: 1 });

  step('drag a video and a picture from another program onto the window: both are imported', ['open the project: the editor with its panes'], async () => {
    // A second video, made here, comes in with the picture by a real drag between two programs.
    const outside = join(base, 'media', 'from outside.mp4');
    run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=24',
      '-t', '2', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', outside]);
    const monitors = await road.rect('[data-testid=pane-program]');
    const said = await road.xdragFiles([media.still, outside], { x: monitors.x + monitors.width / 2, y: monitors.y + monitors.height / 2 });
    assert.match(said, /done 1/, `the drag source: ${said}`);
    await road.waitToast(/assets imported/, 45000);
    await road.waitVisible('[data-testid=asset-card]', { text: /still\.png/i });
    await road.waitVisible('[data-testid=asset-card]', { text: /from outside\.mp4/i });
    for (const name of ['still.png', 'from outside.mp4']) assert.ok(existsSync(join(projectDir, 'videos', name)), `${name} copied into the project`);
    await waitFor(
      () => session.execute('const img = document.querySelector("[data-asset=\'from outside.mp4\'] img[data-testid=asset-thumb]"); return !!img && img.complete && img.naturalWidth > 0'),
      { timeout: 30000, what: 'the dropped video\'s thumbnail' },
    );
    assert.equal(await road.count('[data-testid=clip]'), 0, 'a drop outside the timeline places nothing');
    await road.shot('road-06b-dropped-from-outside');
  });

  step('put the video on the timeline by dragging its card: the picture shows in the program monitor',
    ['import a video through the import dialog: its card with a thumbnail'], async () => {
      const cards = await road.texts('[data-testid=asset-card]');
      const index = cards.findIndex((t) => /testclip/i.test(t));
      const card = await road.rect('[data-testid=asset-card]', index);
      const area = await road.rect('[data-testid=timeline-area]');
      const ruler = await road.rect('[data-testid=ruler]');
      // Onto the timeline's empty part, right of the lanes' time origin: a new track at 0 s.
      const to = { x: ruler.left + 12, y: Math.min(area.bottom - 20, ruler.bottom + 110) };
      await road.xdrag({ x: card.x + card.width / 2, y: card.y + card.height / 2 }, to);
      const [clip] = await waitFor(async () => { const c = await clipBoxes(); return c.length === 1 && c; }, { timeout: 30000, what: 'a clip on the timeline' });
      const pps = await pixelsPerSecond();
      // The drop time is the pointer's distance from the lanes' time origin.
      const at = (to.x - ruler.left) / pps;
      assert.ok(Math.abs(clip.left - clip.laneLeft - at * pps) <= 1.5, `clip starts at ${at} s (left ${clip.left}, lane ${clip.laneLeft})`);
      assert.ok(Math.abs(clip.width - 3 * pps) <= 2, `3 s long at ${pps} px/s: ${clip.width} px`);
      // The start picture of a video clip at its left edge.
      await waitFor(async () => (await shownPictures(session, '[data-testid=clip] [data-testid=thumb-start]')).some((p) => p.loaded),
        { timeout: 30000, what: 'the clip\'s start thumbnail' });
      // Zoomed in (Ctrl and "=", four times: 50 px a second) the block is wide enough for its end picture too.
      for (let i = 0; i < 4; i++) await road.chord('\uE009', '=');
      await waitFor(async () => (await pixelsPerSecond()) === 50, { what: 'the zoom at 50 px/s' });
      await waitFor(async () => (await shownPictures(session, '[data-testid=clip] [data-testid=thumb-end]')).some((p) => p.loaded),
        { timeout: 30000, what: 'the clip\'s end thumbnail' });
      // Blocks glide to their new places: wait for the block to stand where the zoom puts it.
      await waitFor(async () => { const [w] = await clipBoxes(); return Math.abs(w.width - 150) <= 2 && Math.abs(w.left - w.laneLeft - at * 50) <= 2; },
        { timeout: 5000, what: `the block at ${at} s x 50 px/s, 150 px wide` });
      // Seek into the clip: a press on the ruler lands 0.05 s before the pointer.
      const rulerNow = await road.rect('[data-testid=ruler]');
      const seekTo = { x: rulerNow.left + (at + 1) * 50, y: rulerNow.top + rulerNow.height / 2 };
      const inClip = async () => /00:0[1-4]\.\d\d/.test((await road.texts('[data-testid=timecode]'))[0] ?? '');
      // The first press after a drag from the page: the ruler hears its pointerdown.
      await road.xclick(seekTo);
      await waitFor(inClip, { what: 'the playhead inside the clip after one click' });
      const expected = Math.max(0, (Math.round(seekTo.x) - rulerNow.left) / 50 - 0.05);
      // The playhead's line is centred on the time the timecode shows (to its 0.01 s).
      const shownTime = Number(await session.execute('const p = document.querySelector("[data-testid=timecode]").innerText.trim().split(":"); return Number(p[0]) * 60 + Number(p[1])'));
      assert.ok(Math.abs(shownTime - expected) <= 0.03, `seeked to ${shownTime} s, the press was at ${expected} s`);
      let centre;
      await waitFor(async () => {
        centre = await session.execute('const b = document.querySelector("[data-testid=playhead]").getBoundingClientRect(); return b.left + b.width / 2');
        return Math.abs(centre - (rulerNow.left + shownTime * 50)) <= 1;
      }, { timeout: 3000, what: 'the playhead on its time' }).catch((e) => {
        e.message += ` (centre ${centre}, time ${shownTime} s at ${rulerNow.left + shownTime * 50})`;
        throw e;
      });
      // The program monitor composes the frame under the playhead: the test picture, drawn at its
      // own size (320 x 240 of the project's 1920 x 1080) in the middle of the picture.
      const time = Number(await session.execute('const p = document.querySelector("[data-testid=timecode]").innerText.trim().split(":"); return Number(p[0]) * 60 + Number(p[1])'));
      const box = await road.rect('[data-testid=program-canvas]');
      const w = box.width * 320 / 1920, h = box.height * 240 / 1080;
      const region = { x: box.x + (box.width - w) / 2 + 2, y: box.y + (box.height - h) / 2 + 2, width: w - 4, height: h - 4 };
      const frame = join(base, 'frame.png');
      run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-ss', String(time - at), '-i', media.video, '-frames:v', '1',
        '-vf', `scale=${Math.round(w)}:${Math.round(h)},crop=${Math.floor(w - 4)}:${Math.floor(h - 4)}:2:2`, frame]);
      const reference = pngRegion(frame, { x: 0, y: 0, width: w - 4, height: h - 4 });
      let last;
      await waitFor(async () => {
        const file = await road.shot('road-07-on-timeline');
        const whole = colourStats(await programPicture(file));
        const middle = pngRegion(file, region);
        last = { whole, middle: colourStats(middle), difference: meanDifference(middle, reference), empty: colourStats(emptyPicture) };
        return whole.saturated > 0.01 && last.middle.saturated > 0.3 && last.difference < 45;
      }, { timeout: 20000, interval: 300, what: 'the clip\'s picture in the middle of the program monitor' }).catch((e) => {
        e.message += ' ' + JSON.stringify(last);
        throw e;
      });
      assert.equal(last.empty.saturated, 0, 'the empty monitor was black');
      // The snapshot written after the half second of quiet holds the clip.
      const snap = await waitFor(() => { const s = latestSnapshot(projectDir); return s?.data.clips?.length === 1 && s; }, { timeout: 10000, what: 'a snapshot with the clip' });
      assert.equal(snap.data.clips[0].name, 'testclip.mp4');
      assert.ok(Math.abs(snap.data.clips[0].start - at) < 0.15, `start ${snap.data.clips[0].start}, dropped at ${at}`);
      placedAt = snap.data.clips[0].start;
    });

  step('the source monitor shows the video and plays its sound from the media server',
    ['import a video through the import dialog: its card with a thumbnail'], async () => {
      // The video's sound is extracted in the background after the import; a person looks later.
      await waitFor(() => existsSync(join(projectDir, 'extracted_audios', 'testclip.mp3')), { timeout: 30000, what: 'the extracted sound' });
      const cards = await road.texts('[data-testid=asset-card]');
      await road.click('[data-testid=asset-card]', cards.findIndex((t) => /testclip/i.test(t)));
      const src = await waitFor(() => session.execute('const a = document.querySelector("[data-testid=source-audio]"); return a && a.src'), { what: 'the source sound element' });
      const key = await session.execute('return window.__TRIMLARK__.mediaKey');
      assert.equal(src, 'http://127.0.0.1:1234/' + encodeURIComponent(join(projectDir, 'extracted_audios', 'testclip.mp3')) + '?key=' + key);
      const pane = await road.rect('[data-testid=pane-source]');
      await road.hover({ x: pane.x + pane.width / 2, y: pane.y + pane.height * 0.75 });
      await road.keys('\uE00D'); // Space over the source pane
      await waitFor(async () => Number.parseFloat((await road.texts('[data-testid=source-time]'))[0]) > 0.3, { timeout: 10000, what: 'the source time to run' });
      await road.shot('road-08-source-playing');
      const sound = await session.execute('const a = document.querySelector("[data-testid=source-audio]"); return { error: a.error && a.error.code, ready: a.readyState, paused: a.paused }');
      await road.keys('\uE00D');
      if (sound.error !== null) {
        const served = await fetch(src).then(async (r) => `${r.status} ${(await r.arrayBuffer()).byteLength} bytes`, (e) => String(e));
        const owner = run('ss', ['-ltnp', 'sport = :1234']).toString().trim();
        sound.served = served;
        sound.owner = owner;
        sound.onDisk = readFileSync(join(projectDir, 'extracted_audios', 'testclip.mp3')).length;
      }
      assert.equal(sound.error, null, `the sound element loads the extracted sound: ${JSON.stringify(sound)}`);
    });

  step('drag the clip to a new time on its track with the pointer',
    ['put the video on the timeline by dragging its card: the picture shows in the program monitor'], async () => {
      const [before] = await clipBoxes();
      const pps = await pixelsPerSecond();
      const from = { x: before.left + before.width / 2, y: before.top + before.height / 2 };
      await road.xdrag(from, { x: from.x + 5 * pps, y: from.y });
      const [moved] = await waitFor(async () => { const c = await clipBoxes(); return Math.abs(c[0].left - before.left - 5 * pps) <= 2 && c; },
        { timeout: 5000, what: `the clip to move 5 s right (was at ${before.left})` });
      assert.equal(moved.trackId, before.trackId);
      assert.equal(moved.id, before.id);
      await road.shot('road-09-clip-moved');
      const snap = await waitFor(() => { const s = latestSnapshot(projectDir); const c = s?.data.clips?.[0]; return c && Math.abs(c.start - placedAt - 5) < 0.15 && s; },
        { timeout: 10000, what: `a snapshot with the clip 5 s later than ${placedAt}` });
      assert.equal(snap.data.clips.length, 1);
    });

  step('after the move the program monitor shows the clip under the playhead',
    ['drag the clip to a new time on its track with the pointer'], async () => {
      const snap = latestSnapshot(projectDir).data.clips[0];
      const time = Number(await session.execute('const p = document.querySelector("[data-testid=timecode]").innerText.trim().split(":"); return Number(p[0]) * 60 + Number(p[1])'));
      if (time < snap.start || time >= snap.start + snap.duration) {
        const ruler = await road.rect('[data-testid=ruler]');
        await road.xclick({ x: ruler.left + (snap.start + 1) * (await pixelsPerSecond()), y: ruler.top + ruler.height / 2 });
      }
      let last;
      await waitFor(async () => { last = colourStats(await programPicture('road-09b-moved-picture')); return last.saturated > 0.005; },
        { timeout: 10000, interval: 500, what: 'the moved clip\'s picture in the program monitor' }).catch((e) => { e.message += ' ' + JSON.stringify(last); throw e; });
    });

  step('add a text clip by dragging the installed font onto the timeline',
    ['put the video on the timeline by dragging its card: the picture shows in the program monitor'], async () => {
      await road.click('[data-testid="tab-Text"]');
      await road.waitVisible('[data-testid=font-card]', { text: /dejavu/i, timeout: 10000 });
      await road.shot('road-10-text-tab');
      const card = await road.rect('[data-testid=font-card]');
      const rows = await session.execute('return [...document.querySelectorAll("[data-testid=track-row]")].map((r) => r.getBoundingClientRect().bottom)');
      const ruler = await road.rect('[data-testid=ruler]');
      const area = await road.rect('[data-testid=timeline-area]');
      // Below the last row: a new track, at 1 s.
      const pps = await pixelsPerSecond();
      const to = { x: ruler.left + 1 * pps, y: Math.min(area.bottom - 12, Math.max(...rows) + 60) };
      await road.xdrag({ x: card.x + card.width / 2, y: card.y + card.height / 2 }, to);
      const clips = await waitFor(async () => { const c = await clipBoxes(); return c.length === 2 && c; }, { timeout: 30000, what: 'the text clip on the timeline' });
      assert.notEqual(clips[0].trackId, clips[1].trackId, 'the text clip has a track of its own');
      const snap = await waitFor(() => { const s = latestSnapshot(projectDir); return s?.data.clips?.length === 2 && s; }, { timeout: 10000, what: 'a snapshot with the text clip' });
      const text = snap.data.clips.find((c) => c.type === 'text');
      assert.ok(text, JSON.stringify(snap.data.clips.map((c) => c.type)));
      assert.ok(Math.abs(text.start - 1) < 0.15, `text starts at ${text.start}`);
      await road.click('[data-testid="tab-Media"]');
      await road.shot('road-11-text-clip');
    });

  step('drop the Blur effect on the video clip; the transitions tab lists its cards',
    ['drag the clip to a new time on its track with the pointer'], async () => {
      await road.click('[data-testid="tab-Effects"]');
      await road.waitVisible('[data-testid=effect-card][data-effect=blur]');
      await road.shot('road-11b-effects-tab');
      const card = await road.rect('[data-testid=effect-card][data-effect=blur]');
      const video = (await clipBoxes()).find((c) => /testclip/i.test(c.text));
      await road.xdrag({ x: card.x + card.width / 2, y: card.y + card.height / 2 }, { x: video.left + video.width / 2, y: video.top + video.height / 2 });
      const snap = await waitFor(() => {
        const s = latestSnapshot(projectDir);
        return s?.data.clips?.find((c) => c.type === 'video')?.effects?.some((fx) => fx.name === 'blur') && s;
      }, { timeout: 10000, what: 'a snapshot with the blur on the video clip' });
      assert.equal(snap.data.clips.find((c) => c.type === 'video').effects.length, 1, 'one drop, one effect');
      await road.click('[data-testid="tab-Transitions"]');
      await road.waitVisible('[data-testid=transition-card]');
      await road.shot('road-11c-transitions-tab');
      await road.click('[data-testid="tab-Media"]');
    });

  step('inspect the video clip: opacity 50 in the inspector; split with Alt+S and undo with Ctrl+Z',
    ['drag the clip to a new time on its track with the pointer'], async () => {
      const video = () => latestSnapshot(projectDir)?.data.clips?.filter((c) => c.type === 'video') ?? [];
      const [block] = (await clipBoxes()).filter((c) => /testclip/i.test(c.text));
      await road.xclick({ x: block.left + block.width / 2, y: block.top + block.height / 2 });
      await road.waitVisible('[data-testid=inspector]', { text: /testclip\.mp4/i });
      // Typed as a person does: select what the field holds, type over it, Enter commits.
      await road.click('[data-testid=field-opacity]');
      await road.chord('\uE009', 'a');
      await road.keys('5', '0', '\uE007');
      await waitFor(() => video()[0]?.keyframes?.opacity?.[0]?.value === 0.5, { timeout: 10000, what: 'a snapshot with the clip at 50 % opacity' });
      await road.shot('road-11d-inspector');
      // The playhead into the clip's middle, then the keys.
      const [clip] = video();
      const ruler = await road.rect('[data-testid=ruler]');
      await road.xclick({ x: ruler.left + (clip.start + clip.duration / 2 + 0.05) * (await pixelsPerSecond()), y: ruler.top + ruler.height / 2 });
      await road.chord('\uE00A', 's');
      const halves = await waitFor(() => { const v = video(); return v.length === 2 && v; }, { timeout: 10000, what: 'the clip split in two' });
      assert.ok(Math.abs(halves[0].duration + halves[1].duration - clip.duration) < 0.02, JSON.stringify(halves.map((c) => [c.start, c.duration])));
      await road.chord('\uE009', 'z');
      const back = await waitFor(() => { const v = video(); return v.length === 1 && v; }, { timeout: 10000, what: 'the split undone' });
      assert.equal(back[0].id, clip.id);
      assert.equal(back[0].keyframes.opacity[0].value, 0.5, 'the undo took back the split only');
    });

  step('set the project to 640 x 360 in the settings dialog',
    ['open the project: the editor with its panes'], async () => {
      await openEditor();
      await road.click('[data-testid=editor-settings]');
      await road.waitVisible('[data-testid=settings-dialog]');
      await road.waitVisible('[data-testid=st-width]');
      await road.type('[data-testid=st-width]', '640');
      await road.type('[data-testid=st-height]', '360');
      await road.shot('road-12-project-settings');
      await road.click('[data-testid=settings-apply]');
      const t0 = Date.now();
      await road.waitGone('[data-testid=settings-dialog]');
      await waitFor(() => { const c = JSON.parse(readFileSync(join(projectDir, 'projectConfig.json'), 'utf8')); return c.width === 640 && c.height === 360; },
        { timeout: 60000, what: 'projectConfig.json at 640 x 360' });
      console.log(`# the configuration was saved ${Date.now() - t0} ms after Apply Changes`);
      await road.waitVisible('[data-testid=program-monitor]', { text: /640 × 360/ });
    });

  step('export to MP4: the overlay shows the progress; the file is H.264 + AAC at the project size',
    ['put the video on the timeline by dragging its card: the picture shows in the program monitor', 'set the project to 640 x 360 in the settings dialog'], async (t) => {
      await openEditor();
      const snap = latestSnapshot(projectDir).data;
      if (!snap.clips.some((c) => c.type === 'text')) t.diagnostic('exporting without the text clip (its step failed)');
      if (restarts) t.diagnostic(`the editor was restarted ${restarts} time(s) after a crash`);
      const end = Math.max(...snap.clips.map((c) => c.start + c.duration));
      await road.click('[data-testid=export]');
      await road.waitVisible('[data-testid=export-overlay]', { timeout: 20000 });
      await waitFor(async () => /Rendering Master: \d+%/.test((await road.texts('[data-testid=export-label]'))[0] ?? ''), { what: 'the progress line' });
      const save = dialogLog(answersFile).find((l) => l.command === 'save');
      assert.equal(save?.args.options.title, 'Export Final Video');
      // A look at the overlay while the frames render.
      await waitFor(async () => Number(/(\d+)%/.exec((await road.texts('[data-testid=export-label]'))[0] ?? '')?.[1] ?? 0) > 0 || !(await road.count('[data-testid=export-overlay]')),
        { timeout: 120000, interval: 200, what: 'the progress to move' }).catch(() => {});
      await road.shot('road-13-export-overlay');
      const t0 = Date.now();
      await road.waitGone('[data-testid=export-overlay]', { timeout: 300000 });
      const seconds = (Date.now() - t0) / 1000;
      await road.waitToast(/export finished/, 20000);
      await road.shot('road-14-exported');
      assert.ok(existsSync(exportPath), `no file at ${exportPath}`);
      const info = probe(exportPath);
      const video = info.streams.find((s) => s.codec_type === 'video');
      const audio = info.streams.find((s) => s.codec_type === 'audio');
      assert.equal(video?.codec_name, 'h264');
      assert.equal(audio?.codec_name, 'aac');
      assert.deepEqual([video.width, video.height], [640, 360]);
      const duration = Number(info.format.duration);
      assert.ok(Math.abs(duration - end) <= Math.max(0.25, end * 0.03), `file ${duration} s, timeline ${end} s`);
      // Where only the text clip runs, the file shows its words: light pixels in the middle of a
      // black picture, and nothing lit near the edges.
      const text = snap.clips.find((c) => c.type === 'text');
      const video2 = snap.clips.find((c) => c.type === 'video');
      if (text) {
        const lone = [text.start + 0.5, text.start + text.duration - 0.5].find((t) => t < video2.start || t > video2.start + video2.duration);
        assert.ok(lone !== undefined, 'a moment with the text clip alone');
        const still = join(base, 'text-frame.png');
        run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-ss', String(lone), '-i', exportPath, '-frames:v', '1', still]);
        const middle = colourStats(pngRegion(still, { x: 200, y: 140, width: 240, height: 80 }));
        const edge = colourStats(pngRegion(still, { x: 0, y: 0, width: 640, height: 60 }));
        assert.ok(middle.lit > 0.02 && middle.lit < 0.6, `text in the middle at ${lone} s: ${JSON.stringify(middle)}`);
        assert.equal(edge.lit, 0, `a black picture around the text: ${JSON.stringify(edge)}`);
      }
      // Intermediate files go once the assembly has succeeded.
      assert.ok(!existsSync(join(projectDir, 'export_frames')), 'export_frames left behind');
      assert.ok(!existsSync(join(projectDir, 'export_audio_mix.wav')), 'the sound mix left behind');
      console.log(`# export of ${end.toFixed(2)} s of timeline took ${seconds.toFixed(1)} s`);
    }, { dialogs: 1 });

  step('back to the manager, then move the workspace: the project moves along after the yes/no question',
    ['create a project and see its card'], async () => {
      await ensureWindow();
      if (await road.count('[data-testid=editor-screen]')) {
        await road.click('[data-testid=back]');
        await road.waitVisible('[data-testid=project-manager]');
      }
      await road.click('[data-testid=manager-settings]');
      await road.waitVisible('[data-testid=settings-dialog]');
      await road.click('[data-testid=pick-workspace]');
      await road.waitToast(new RegExp('workspace successfully updated to: ' + escape(secondWorkspace)), 20000);
      const ask = dialogLog(answersFile).at(-1);
      assert.equal(ask.command, 'message');
      assert.equal(ask.args.buttons, 'YesNo');
      assert.ok(existsSync(join(secondWorkspace, PROJECT, 'projectConfig.json')), 'the project moved to the new workspace');
      await road.click('[data-testid=settings-apply]');
      await road.waitVisible('[data-testid=workspace-path]', { text: new RegExp(escape(secondWorkspace), 'i') });
      await road.waitVisible('[data-testid=project-card]', { text: /road trip/i });
      await road.shot('road-15-workspace-moved');
    }, { dialogs: 2 });
});

function escape(s) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}
