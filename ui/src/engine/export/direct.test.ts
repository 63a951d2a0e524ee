import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clip } from '../test-support/clips';
import { frameContext, image } from '../test-support/render';
import { renderDeps } from '../test-support/renderDeps';
import { composeFrame } from '../render/compose';
import { createCamera } from '../render/scene';
import type { Clip, Effect, KeyframeValue } from '../types';
import { getInterpolatedValueWithFades } from '../keyframes';
import { directPixels, untouchedVideoFrame } from './direct';

class FakeImageData {
  data: Uint8ClampedArray;
  constructor(public width: number, public height: number, alpha = 255) {
    this.data = new Uint8ClampedArray(width * height * 4).map((_, i) => (i % 4 === 3 ? alpha : i & 255));
  }
}

const W = 64;
const H = 36;
const kf = (lane: string, value: KeyframeValue) => ({ [lane]: [{ id: lane, time: 0, value }] });
const fx = (name: string, params: Partial<Effect> = {}): Effect => ({ id: name, name, category: 'video', instanceId: name, ...params });

/** The scene composeFrame builds for these frames at t = 0.5, and what directPixels makes of it. */
function direct(frames: { clip: Clip; img: unknown }[], camera = createCamera(W, H)) {
  const ctx = frameContext({ projectConfig: { width: W, height: H }, time: 0.5 });
  composeFrame(
    frames.map((f, i) => ({ id: f.clip.id ?? String(i), img: f.img as ImageData, clip: f.clip })),
    ctx,
    renderDeps(),
  );
  return directPixels(ctx.scene, camera, W, H);
}

const DRAWN_CLIPS: [string, Partial<Clip>][] = [
  ['zoomed', { keyframes: kf('zoom', 1.01) }],
  ['moved', { keyframes: kf('position', { x: 1, y: 0 }) }],
  ['turned in the frame', { keyframes: kf('rotation3d', { rot: 1, rot3d: 0 }) }],
  ['turned about its vertical axis', { keyframes: kf('rotation3d', { rot: 0, rot3d: 10 }) }],
  ['faded', { keyframes: kf('opacity', 0.99) }],
  ['fading in', { fadein: 1 }],
  ['screen-blended', { blendmode: 'screen' }],
  ['multiplied', { blendmode: 'multiply' }],
  ['with an effect', { effects: [fx('chromatic_aberration', { intensity: 50 })] }],
  ['shaken', { effects: [fx('camera_shake', { hIntensity: 10, vIntensity: 10, speed: 5 })] }],
];

describe('directPixels', () => {
  beforeEach(() => vi.stubGlobal('ImageData', FakeImageData));
  afterEach(() => vi.unstubAllGlobals());

  it('a decoded picture of the frame size, drawn one to one, is the frame', () => {
    const img = new FakeImageData(W, H);
    expect(direct([{ clip: clip({ id: 'a' }), img }])).toBe(img.data);
    // keyframes and fades that leave everything as it is change nothing
    const still = clip({ id: 'b', keyframes: { ...kf('zoom', 1), ...kf('opacity', 1), ...kf('position', { x: 0, y: 0 }) }, fadein: 0.1 });
    expect(direct([{ clip: still, img }])).toBe(img.data);
  });

  it.each<[string, Partial<Clip>]>(DRAWN_CLIPS)('a clip %s is drawn', (_name, over) => {
    expect(direct([{ clip: clip({ id: 'a', ...over }), img: new FakeImageData(W, H) }])).toBeNull();
  });

  it.each<[string, () => { clip: Clip; img: unknown }[]]>([
    ['a picture of another size (scaled to fill)', () => [{ clip: clip({ id: 'a' }), img: new FakeImageData(W * 2, H * 2) }]],
    ['a picture with transparent pixels', () => [{ clip: clip({ id: 'a' }), img: new FakeImageData(W, H, 254) }]],
    ['an image element (not turned pixels)', () => [{ clip: clip({ id: 'a' }), img: image(W, H) }]],
    ['two clips, one over the other', () => [{ clip: clip({ id: 'a' }), img: new FakeImageData(W, H) }, { clip: clip({ id: 'b' }), img: new FakeImageData(W, H) }]],
    ['a text over the picture', () => [{ clip: clip({ id: 'a' }), img: new FakeImageData(W, H) }, { clip: clip({ id: 't', type: 'text', name: 'Hi' }), img: null }]],
  ])('%s is drawn', (_name, frames) => {
    expect(direct(frames())).toBeNull();
  });

  it('a camera that is not the one to one camera of the frame draws', () => {
    const img = new FakeImageData(W, H);
    const camera = createCamera(W, H);
    camera.position.z += 1;
    expect(direct([{ clip: clip({ id: 'a' }), img }], camera)).toBeNull();
    expect(direct([{ clip: clip({ id: 'a' }), img }], createCamera(W * 2, H * 2))).toBeNull();
  });
});

describe('untouchedVideoFrame', () => {
  beforeEach(() => vi.stubGlobal('ImageData', FakeImageData));
  afterEach(() => vi.unstubAllGlobals());
  const told = (clips: Clip[], framesTheExport = (_path: string) => true) =>
    untouchedVideoFrame({ clips, time: 0.5, width: W, height: H, interp: getInterpolatedValueWithFades, projectPath: '/p', settingsFolder: '/s', framesTheExport });

  it('tells from the timeline what directPicture finds in the drawn scene', () => {
    const still = { keyframes: { ...kf('zoom', 1), ...kf('opacity', 1), ...kf('position', { x: 0, y: 0 }) }, fadein: 0.1 };
    for (const [name, over] of [['untouched', {}], ['still', still], ...DRAWN_CLIPS] as [string, Partial<Clip>][]) {
      const c = clip({ id: 'a', ...over });
      const drawn = direct([{ clip: c, img: new FakeImageData(W, H) }]);
      expect(told([c]) !== null, name).toBe(drawn !== null);
    }
  });

  it('names the file and the source time of a moved, trimmed, sped-up clip', () => {
    const c = clip({ id: 'a', name: 'v.mp4', start: 0.25, beginmoment: 3, keyframes: { speed: [{ id: 's', time: 0, value: 2 }] } });
    expect(told([c])).toEqual({ path: '/p/videos/v.mp4', timeMs: 3500 });
  });

  it.each<[string, Clip[], ((path: string) => boolean)?]>([
    ['no clip at the time', [clip({ start: 1 })]],
    ['a picture clip', [clip({ name: 'still.png' })]],
    ['a text clip', [clip({ name: 'Hi', type: 'text' })]],
    ['a text over the video', [clip({ id: 't', name: 'Hi', type: 'text', trackId: 1 }), clip({ id: 'a' })]],
    ['two videos', [clip({ id: 'b', trackId: 1 }), clip({ id: 'a' })]],
    ['a file whose pictures were never found whole', [clip()], () => false],
    ['a video with the dust effect', [clip({ effects: [fx('film_grain_dust', { intensity: 50 })] })]],
    ['an effect that is off', [clip({ effects: [fx('blur', { intensity: 0 })] })]],
    ['a probed size of another shape (drawn at that size)', [clip({ dimensions: { x: W, y: W } })]],
  ])('in doubt: %s', (_name, clips, framesTheExport) => {
    expect(told(clips, framesTheExport)).toBeNull();
  });

  it('a sound under the video changes nothing', () => {
    expect(told([clip({ id: 'm', name: 'music.mp3', trackId: 1 }), clip({ id: 'a' })])).not.toBeNull();
  });
});
