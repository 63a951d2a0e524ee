import { describe, expect, it, vi } from 'vitest';
import { LinearFilter, LinearMipmapLinearFilter, NearestFilter, type Mesh, type MeshBasicMaterial } from 'three';
import { clip } from '../test-support/clips';
import { frameContext, image, stubCanvas } from '../test-support/render';
import { renderDeps } from '../test-support/renderDeps';
import { composeFrame, placeClip } from './compose';
import { getInterpolatedValueWithFades as interp } from '../keyframes';
import { clipPlaneOf } from './scene';
import { textLayout } from './text';
import type { Effect, KeyframeValue } from '../types';

const kf = (lane: string, value: KeyframeValue) => ({ [lane]: [{ id: lane, time: 0, value }] });

describe('placeClip', () => {
  it('a 1280 × 720 video fills a 1920 × 1080 frame; a 1080 × 1920 one keeps its size, centred', () => {
    const fill = placeClip(clip({ dimensions: { x: 1280, y: 720 } }), image(1280, 720), 0, 0, 1920, 1080, interp);
    expect(fill).toMatchObject({ width: 1920, height: 1080, x: 960, y: -540, z: 0 });
    const tall = placeClip(clip({ dimensions: { x: 1080, y: 1920 } }), image(1080, 1920), 0, 0, 1920, 1080, interp);
    expect(tall).toMatchObject({ width: 1080, height: 1920, x: 960, y: -540 });
  });

  it('zoom 2 and position x 100 put the centre 100 px right and make the plane 3840 × 2160', () => {
    const c = clip({ keyframes: { ...kf('zoom', 2), ...kf('position', { x: 100, y: 0 }) } });
    expect(placeClip(c, image(1920, 1080), 0, 0, 1920, 1080, interp)).toMatchObject({ width: 3840, height: 2160, x: 1060, y: -540 });
  });

  it('a zoom of 0 counts as 1, and y grows downwards on screen', () => {
    const c = clip({ keyframes: { ...kf('zoom', 0), ...kf('position', { x: 0, y: 50 }) } });
    expect(placeClip(c, image(1920, 1080), 0, 0, 1920, 1080, interp)).toMatchObject({ width: 1920, y: -590 });
  });

  it.each([
    [30, 1, 1000 / 5],
    [-30, -1, 1000 / 5],
  ])('rot3d %i shifts the clip by a fifth of its source width', (rot3d, sign, amount) => {
    const c = clip({ dimensions: { x: 1000, y: 1000 }, keyframes: kf('rotation3d', { rot: 0, rot3d }) });
    const p = placeClip(c, image(1000, 1000), 0, 0, 1920, 1080, interp);
    expect(p.x).toBeCloseTo(960 + sign * amount);
    expect(p.rotY).toBeCloseTo((rot3d * Math.PI) / 180);
  });

  it('a clip without dimensions shifts by a fifth of its drawn width; rot turns clockwise', () => {
    const c = clip({ keyframes: { ...kf('rotation3d', { rot: 90, rot3d: 10 }), ...kf('zoom', 2) } });
    const p = placeClip(c, image(1920, 1080), 0, 0, 1920, 1080, interp);
    expect(p.x).toBeCloseTo(960 + 3840 / 5);
    expect(p.rotZ).toBeCloseTo(-Math.PI / 2);
  });

  it('text is drawn at the size of its text box (bg_dimetions, else its layout), one canvas pixel to one project pixel', () => {
    expect(placeClip(clip({ type: 'text', name: 'Hi' }), null, 0, 0, 1920, 1080, interp)).toMatchObject({ width: 1024, height: 256 });
    expect(placeClip(clip({ type: 'text', name: 'Hi', font_size: 120 }), null, 0, 0, 1920, 1080, interp, { width: 1400, height: 1056 })).toMatchObject({
      width: 1400,
      height: 1056,
    });
    expect(placeClip(clip({ type: 'text', name: 'Hi', bg_dimetions: { x: 1920, y: 1080 } }), null, 0, 0, 1920, 1080, interp)).toMatchObject({
      width: 1920,
      height: 1080,
    });
  });

  it('opacity follows keyframes and fades; the stack index sets the depth', () => {
    const c = clip({ start: 0, duration: 4, fadein: 2 });
    expect(placeClip(c, image(10, 10), 3, 1, 1920, 1080, interp)).toMatchObject({ opacity: 0.5, z: 0.30000000000000004 });
  });
});

describe('composeFrame', () => {
  it('stacks the frames bottom to top, removes groups of clips that left, and keeps unchanged textures', () => {
    const ctx = frameContext();
    const deps = renderDeps();
    const pic = image(1920, 1080, 'pic');
    const a = clip({ id: 'a', name: 'a.png' });
    const b = clip({ id: 'b', name: 'b.mp4', blendmode: 'Screen' });
    composeFrame([{ id: 'a', img: pic, clip: a }, { id: 'b', img: image(1280, 720), clip: b }], ctx, deps);
    const ga = ctx.groups.get('a')!;
    const gb = ctx.groups.get('b')!;
    expect(ga.position.z).toBe(0);
    expect(gb.position.z).toBeCloseTo(0.1);
    const planeA = clipPlaneOf(ga)!;
    const texA = planeA.material.map;
    expect(texA?.image).toBe(pic);
    expect(clipPlaneOf(gb)!.material.userData.blendName).toBe('screen');

    let disposed = false;
    clipPlaneOf(gb)!.material.map!.addEventListener('dispose', () => (disposed = true));
    composeFrame([{ id: 'a', img: pic, clip: a }], ctx, deps);
    expect(ctx.groups.has('b')).toBe(false);
    expect(ctx.scene.children).toEqual([ga]);
    expect(disposed).toBe(true);
    expect(planeA.material.map).toBe(texA);

    const other = image(1920, 1080, 'next');
    composeFrame([{ id: 'a', img: other, clip: a }], ctx, deps);
    expect(planeA.material.map?.image).toBe(other);
    expect(planeA.material.map!.version).toBeGreaterThan(0);
  });

  it('pictures of one size take turns in two textures; another size gets a new one, and both go with it or with the clip', () => {
    const ctx = frameContext();
    const deps = renderDeps();
    const a = clip({ id: 'a', name: 'a.mp4' });
    const show = (img: ReturnType<typeof image>) => {
      composeFrame([{ id: 'a', img, clip: a }], ctx, deps);
      return clipPlaneOf(ctx.groups.get('a')!)!.material.map!;
    };
    const disposed = new Set<unknown>();
    const watch = (t: { addEventListener(type: 'dispose', fn: () => void): void }) => t.addEventListener('dispose', () => disposed.add(t));
    const first = show(image(1920, 1080, 'first'));
    watch(first);
    const second = show(image(1920, 1080, 'second'));
    watch(second);
    expect(second).not.toBe(first);
    const version = first.version;
    const third = image(1920, 1080, 'third');
    // the texture the last draw did not read takes the picture
    expect(show(third)).toBe(first);
    expect(first.image).toBe(third);
    expect(first.version).toBeGreaterThan(version);
    expect(show(image(1920, 1080, 'fourth'))).toBe(second);
    expect(disposed.size).toBe(0);

    // the storage of a texture keeps its first size, so a new size cannot reuse either
    const smaller = image(1280, 720, 'smaller');
    const resized = show(smaller);
    expect([first, second]).not.toContain(resized);
    expect(resized.image).toBe(smaller);
    expect(resized.colorSpace).toBe('srgb');
    expect(disposed).toEqual(new Set([first, second]));

    show(image(1280, 720, 'again'));
    const [shown, spare] = [clipPlaneOf(ctx.groups.get('a')!)!.material.map!, resized];
    watch(shown);
    watch(spare);
    composeFrame([], ctx, deps);
    expect(disposed.has(shown) && disposed.has(spare)).toBe(true);
  });

  // Last: whether its texels land on pixels and are read alone.
  it.each([
    ['a 1080p picture filling a 1080p frame', {}, 1920, 1080, false, true],
    ['a 720p picture filling it (magnified)', {}, 1280, 720, false, false],
    ['zoom 0.5', kf('zoom', 0.5), 1920, 1080, true, false],
    ['zoom -1 (mirrored, same size)', kf('zoom', -1), 1920, 1080, false, true],
    ['a 4K picture in the 1080p frame', {}, 3840, 2160, true, false],
    ['turned about the vertical axis', kf('rotation3d', { rot: 0, rot3d: 20 }), 1920, 1080, true, false],
    ['turned in the frame only', kf('rotation3d', { rot: 45, rot3d: 0 }), 1920, 1080, false, false],
  ])('mipmaps: %s → %s', (_name, keyframes, w, h, mipmaps, alone) => {
    const ctx = frameContext();
    composeFrame([{ id: 'a', img: image(w, h), clip: clip({ id: 'a', keyframes }) }], ctx, renderDeps());
    const tex = clipPlaneOf(ctx.groups.get('a')!)!.material.map!;
    expect(tex.generateMipmaps).toBe(mipmaps);
    expect(tex.minFilter).toBe(mipmaps ? LinearMipmapLinearFilter : alone ? NearestFilter : LinearFilter);
    expect(tex.magFilter).toBe(alone ? NearestFilter : LinearFilter);
  });

  // Whether a picture's texels are read alone: only where each lands on its own pixel and nothing else shows it.
  it.each([
    { name: 'a 1080p picture moved by whole pixels', w: 1920, h: 1080, keyframes: kf('position', { x: 3, y: -7 }), alone: true },
    { name: 'moved by half a pixel', w: 1920, h: 1080, keyframes: kf('position', { x: 0.5, y: 0 }), alone: false },
    { name: 'moved by a tenth of a pixel down', w: 1920, h: 1080, keyframes: kf('position', { x: 0, y: 0.1 }), alone: false },
    { name: 'of odd size, centred (its texels straddle pixels)', w: 161, h: 161, keyframes: {}, alone: false },
    { name: 'of odd size, half a pixel off the centre', w: 161, h: 161, keyframes: kf('position', { x: 0.5, y: -0.5 }), alone: true },
    { name: 'second in the stack (a hair in front)', w: 1920, h: 1080, keyframes: {}, under: 1, alone: true },
    { name: 'tenth in the stack (magnified by half a pixel at the edges)', w: 1920, h: 1080, keyframes: {}, under: 9, alone: false },
    { name: 'blurred: copies show it shifted', w: 1920, h: 1080, keyframes: {}, effects: [{ id: 'b', name: 'blur', category: 'video', instanceId: 'b', intensity: 20 }] as Effect[], alone: false },
  ])('texels alone: $name → $alone', ({ w, h, keyframes, under = 0, effects, alone }) => {
    const ctx = frameContext();
    const below = Array.from({ length: under }, (_, i) => ({ id: `u${i}`, img: image(1920, 1080), clip: clip({ id: `u${i}` }) }));
    composeFrame([...below, { id: 'a', img: image(w, h), clip: clip({ id: 'a', keyframes, ...(effects ? { effects } : {}) }) }], ctx, renderDeps());
    const tex = clipPlaneOf(ctx.groups.get('a')!)!.material.map!;
    expect(tex.magFilter).toBe(alone ? NearestFilter : LinearFilter);
  });

  it('a still picture takes its filters again, with an upload, when it moves on or off the pixels', () => {
    const ctx = frameContext();
    const deps = renderDeps();
    const img = image(1920, 1080);
    const at = (x: number) => composeFrame([{ id: 'a', img, clip: clip({ id: 'a', keyframes: kf('position', { x, y: 0 }) }) }], ctx, deps);
    at(0);
    const tex = clipPlaneOf(ctx.groups.get('a')!)!.material.map!;
    const v0 = tex.version;
    at(0.3);
    expect(clipPlaneOf(ctx.groups.get('a')!)!.material.map).toBe(tex);
    expect([tex.magFilter, tex.minFilter]).toEqual([LinearFilter, LinearFilter]);
    expect(tex.version).toBeGreaterThan(v0);
    const v1 = tex.version;
    at(0.3);
    expect(tex.version).toBe(v1);
    at(2);
    expect([tex.magFilter, tex.minFilter]).toEqual([NearestFilter, NearestFilter]);
    expect(tex.version).toBeGreaterThan(v1);
  });

  it('pixels decoded by a worker come turned already: their texture does not turn them again', () => {
    class FakeImageData {
      constructor(public width: number, public height: number) {}
    }
    vi.stubGlobal('ImageData', FakeImageData);
    try {
      const ctx = frameContext();
      const deps = renderDeps();
      const a = clip({ id: 'a' });
      composeFrame([{ id: 'a', img: new FakeImageData(1920, 1080), clip: a }], ctx, deps);
      const plane = clipPlaneOf(ctx.groups.get('a')!)!;
      expect(plane.material.map!.flipY).toBe(false);
      // an image element of the same size after it reuses the texture, and is turned
      composeFrame([{ id: 'a', img: image(1920, 1080, 'element'), clip: a }], ctx, deps);
      expect(plane.material.map!.flipY).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('a picture that becomes minified gets a new texture with mipmaps, even when the picture is the same', () => {
    const ctx = frameContext();
    const deps = renderDeps();
    const still = image(1920, 1080, 'still');
    const zoomOut = clip({ id: 'a', keyframes: { zoom: [{ id: 'z0', time: 0, value: 1 }, { id: 'z1', time: 1, value: 0.5 }] } });
    composeFrame([{ id: 'a', img: still, clip: zoomOut }], ctx, deps);
    const plane = clipPlaneOf(ctx.groups.get('a')!)!;
    const first = plane.material.map!;
    expect(first.generateMipmaps).toBe(false);
    composeFrame([{ id: 'a', img: still, clip: zoomOut }], { ...ctx, time: 0.5 }, deps);
    expect(plane.material.map).not.toBe(first);
    expect(plane.material.map!.generateMipmaps).toBe(true);
    expect(plane.material.map!.image).toBe(still);
  });

  it('a line wider than the box widens it; a box past the texture limit is drawn at a lower resolution over the same size', () => {
    const made: ReturnType<typeof stubCanvas>[] = [];
    // the stub measures every letter 0.6 of the pixel size wide
    const makeCanvas = (w: number, h: number) => {
      const c = stubCanvas(w, h);
      const g = c.getContext('2d')!;
      let font = '';
      c.getContext = () =>
        new Proxy(g, {
          get: (t, p) => (p === 'measureText' ? (s: string) => ({ width: s.length * 0.6 * parseFloat(font) }) : Reflect.get(t, p)),
          set: (t, p, v) => ((p === 'font' ? (font = v) : 0), Reflect.set(t, p, v)),
        }) as CanvasRenderingContext2D;
      made.push(c);
      return c;
    };
    const ctx = frameContext();
    const wide = clip({ id: 't', type: 'text', name: 'Text', font_size: 120 });
    composeFrame([{ id: 't', img: null, clip: wide }], ctx, renderDeps({ makeCanvas }));
    const plane = ctx.groups.get('t')!.children[0];
    // 4 letters × 0.6 × 480 px + 480 px: 1632 × max(256, 576 + 480)
    expect([plane.scale.x, plane.scale.y]).toEqual([1632, 1056]);
    expect([made.at(-1)!.width, made.at(-1)!.height]).toEqual([1632, 1056]);
    composeFrame([{ id: 't', img: null, clip: { ...wide, name: 'x'.repeat(40), font_size: 400 } }], ctx, renderDeps({ makeCanvas }));
    expect([plane.scale.x, plane.scale.y]).toEqual([40 * 0.6 * 1600 + 1600, 1920 + 1600]);
    expect(Math.max(made.at(-1)!.width, made.at(-1)!.height)).toBe(8192);
  });

  it('draws text on a canvas of its layout and redraws it only when the text changes', () => {
    const made: ReturnType<typeof stubCanvas>[] = [];
    const deps = renderDeps({ makeCanvas: (w, h) => (made.push(stubCanvas(w, h)), made.at(-1)!) });
    const ctx = frameContext();
    const t = clip({ id: 't', type: 'text', name: 'Hello\nWorld', font: 'Inter', font_size: 20, font_bgcolor: '#000', font_shine: { size: 0, intensity: 1, color: null } });
    composeFrame([{ id: 't', img: null, clip: t }], ctx, deps);
    composeFrame([{ id: 't', img: null, clip: t }], ctx, deps);
    expect(made.length).toBe(1);
    const ops = made[0].ops;
    expect(ops).toContainEqual(['fillRect', 0, 0, 1024, 272]); // max(256, 2 × 96 + 80)
    expect(ops).toContainEqual(['set', 'font', '80px "Inter"']);
    expect(ops).toContainEqual(['set', 'shadowColor', 'white']);
    expect(ops).toContainEqual(['set', 'shadowBlur', 10]);
    expect(ops).toContainEqual(['fillText', 'Hello', 512, 88]);
    expect(ops).toContainEqual(['fillText', 'World', 512, 184]);
    composeFrame([{ id: 't', img: null, clip: { ...t, name: 'Bye' } }], ctx, deps);
    expect(made.length).toBe(2);
  });

  it('does nothing without a scene or renderer', () => {
    const ctx = frameContext({ rendererRef: { current: null } });
    composeFrame([{ id: 'a', img: image(1, 1), clip: clip({ id: 'a' }) }], ctx, renderDeps());
    expect(ctx.groups.size).toBe(0);
  });

  it('plane material: transparent, both sides, no depth writes, rotations Y then X then Z', () => {
    const ctx = frameContext();
    composeFrame([{ id: 'a', img: image(1, 1), clip: clip({ id: 'a' }) }], ctx, renderDeps());
    const plane = ctx.groups.get('a')!.children[0] as Mesh<never, MeshBasicMaterial>;
    expect(plane.material.transparent).toBe(true);
    expect(plane.material.side).toBe(2);
    expect(plane.material.depthWrite).toBe(false);
    expect(plane.rotation.order).toBe('YXZ');
  });
});

describe('textLayout', () => {
  it.each([
    [{ name: 'One' }, 1024, 256, 56, [128]],
    [{ name: 'a\nb\nc\nd', font_size: 30 }, 1024, Math.max(256, 144 * 4 + 120), 120, null],
    [{ name: 'x', bg_dimetions: { x: 500, y: 100 } }, 500, 100, 56, [50]],
  ])('%j → %i × %i', (over, w, h, P, ys) => {
    const l = textLayout(clip({ type: 'text', ...over }));
    expect([l.width, l.height, l.pixelSize]).toEqual([w, h, P]);
    if (ys) ys.forEach((y, k) => expect(l.lineY[k]).toBeCloseTo(y));
    expect(l.fill).toBe('white');
    expect(l.background).toBeNull();
  });
});
