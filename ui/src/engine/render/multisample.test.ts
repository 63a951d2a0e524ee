import { describe, expect, it } from 'vitest';
import { BoxGeometry, Line, BufferGeometry, Mesh, MeshBasicMaterial } from 'three';
import { clip } from '../test-support/clips';
import { frameContext, image } from '../test-support/render';
import { renderDeps } from '../test-support/renderDeps';
import type { KeyframeValue } from '../types';
import { composeFrame } from './compose';
import { needsMultisampling } from './multisample';
import { createCamera } from './scene';

const kf = (lane: string, value: KeyframeValue) => ({ [lane]: [{ id: lane, time: 0, value }] });

/** The scene of one draw of these pictures, bottom first, in a 1920 × 1080 frame. */
function scene(...layers: { w: number; h: number; keyframes?: Record<string, unknown> }[]) {
  const ctx = frameContext();
  composeFrame(
    layers.map((l, i) => ({ id: `c${i}`, img: image(l.w, l.h), clip: clip({ id: `c${i}`, dimensions: { x: l.w, y: l.h }, keyframes: l.keyframes as never }) })),
    ctx,
    renderDeps(),
  );
  return ctx.scene;
}
const camera = createCamera(1920, 1080);
const full = { w: 1920, h: 1080 };

describe('needsMultisampling', () => {
  it.each([
    ['a picture filling the frame', false, [full]],
    ['four stacked filling pictures (the upper ones a hair larger, their sides outside)', false, [full, full, full, full]],
    ['a 720p picture filling the frame', false, [{ w: 1280, h: 720 }]],
    ['a portrait picture, centred on whole pixels', false, [{ w: 1080, h: 1920 }]],
    ['a portrait picture fourth in the stack: its sides a tenth of a pixel off', true, [full, full, full, { w: 1080, h: 1920 }]],
    ['moved by whole pixels', false, [{ ...full, keyframes: kf('position', { x: 100, y: -20 }) }]],
    ['moved by half a pixel', true, [{ ...full, keyframes: { ...kf('position', { x: 100.5, y: 0 }), ...kf('zoom', 0.5) } }]],
    ['half its size, on whole pixels', false, [{ ...full, keyframes: kf('zoom', 0.5) }]],
    ['0.31 of its size', true, [{ ...full, keyframes: kf('zoom', 0.31) }]],
    ['turned in the frame', true, [{ ...full, keyframes: kf('rotation3d', { rot: 45, rot3d: 0 }) }]],
    ['turned a quarter, its sides outside', false, [{ ...full, keyframes: { ...kf('rotation3d', { rot: 90, rot3d: 0 }), ...kf('zoom', 2) } }]],
    ['turned about the vertical axis', true, [{ ...full, keyframes: kf('rotation3d', { rot: 0, rot3d: 20 }) }]],
  ])('%s → %s', (_name, needs, layers) => {
    expect(needsMultisampling(scene(...(layers as Parameters<typeof scene>)), camera, 1920, 1080)).toBe(needs);
  });

  it('an empty frame needs none; other shapes and lines do, unless hidden', () => {
    const s = scene();
    expect(needsMultisampling(s, camera, 1920, 1080)).toBe(false);
    const box = new Mesh(new BoxGeometry(10, 10, 10), new MeshBasicMaterial());
    box.position.set(960, -540, 0);
    s.add(box);
    expect(needsMultisampling(s, camera, 1920, 1080)).toBe(true);
    box.visible = false;
    expect(needsMultisampling(s, camera, 1920, 1080)).toBe(false);
    s.add(new Line(new BufferGeometry(), undefined));
    expect(needsMultisampling(s, camera, 1920, 1080)).toBe(true);
  });

  it('a material whose coverage becomes alpha always needs the samples', () => {
    const s = scene(full);
    s.traverse((o) => {
      if ((o as Mesh).isMesh) ((o as Mesh).material as MeshBasicMaterial).alphaToCoverage = true;
    });
    expect(needsMultisampling(s, camera, 1920, 1080)).toBe(true);
  });
});
