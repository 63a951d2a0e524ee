import { describe, expect, it, vi } from 'vitest';
import { Group, Mesh, Texture, type MeshBasicMaterial, type PlaneGeometry } from 'three';
import { clip } from '../test-support/clips';
import { image, sequenceRandom } from '../test-support/render';
import type { Clip, Effect } from '../types';
import { EffectVideoOverlay, applyVideoEffects, type EffectDeps } from './effects';
import { clipPlaneOf, createClipGroup } from './scene';

const fx = (name: string, params: Partial<Effect> = {}): Effect => ({ id: name, name, category: 'video', instanceId: name, ...params });

function setup(effects: Effect[], opts: { texture?: boolean } = {}) {
  const group = createClipGroup();
  const plane = clipPlaneOf(group)!;
  if (opts.texture !== false) plane.material.map = new Texture(image(100, 100) as unknown as HTMLImageElement);
  plane.scale.set(400, 200, 1);
  plane.rotation.set(0, 0.3, 0);
  group.position.set(960, -540, 0);
  const c: Clip = clip({ effects });
  return { group, plane, clip: c };
}

function deps(over: Partial<EffectDeps> = {}): EffectDeps {
  return {
    random: () => 0.5,
    invoke: vi.fn(async () => 'data:image/jpeg;base64,') as EffectDeps['invoke'],
    decodeImage: async () => image(10, 10),
    log: { log: vi.fn(), warn: vi.fn(), error: vi.fn() },
    ...over,
  };
}

function run(s: ReturnType<typeof setup>, time: number, d = deps(), settingsFolder: string | null = null) {
  applyVideoEffects({ clip: s.clip, group: s.group, plane: s.plane, width: 1920, height: 1080, time, settingsFolder }, d);
}

const mesh = (g: Group, name: string) => g.getObjectByName(name) as Mesh<PlaneGeometry, MeshBasicMaterial>;

describe('camera_shake', () => {
  it('without parameters leaves the clip where it is', () => {
    const s = setup([fx('camera_shake')]);
    run(s, 0.25);
    expect([s.group.position.x, s.group.position.y]).toEqual([960, -540]);
  });

  it('hIntensity 10 at 1 Hz in a 1920-wide project moves 192 px right at t = 0.25', () => {
    const s = setup([fx('camera_shake', { hIntensity: 10, frequency: 1 })]);
    run(s, 0.25);
    expect(s.group.position.x).toBeCloseTo(960 + 192);
  });

  it('with frequency 0 the clip stays shifted up by vIntensity percent of the height', () => {
    const s = setup([fx('camera_shake', { vIntensity: 10, frequency: 0 })]);
    run(s, 3);
    expect(s.group.position.y).toBeCloseTo(-540 + 108);
  });
});

describe('copies of the picture', () => {
  it('chromatic_aberration 50 puts red 10 px left and blue 10 px right, added, at full opacity', () => {
    const s = setup([fx('chromatic_aberration', { intensity: 50 })]);
    run(s, 0);
    const red = mesh(s.group, 'effect_ca_red');
    const blue = mesh(s.group, 'effect_ca_blue');
    expect(red.position.x).toBeCloseTo(-10);
    expect(blue.position.x).toBeCloseTo(10);
    expect(red.material.color.getHex()).toBe(0xff0000);
    expect(blue.material.color.getHex()).toBe(0x0000ff);
    expect(red.material.userData.blendName).toBe('add');
    expect(red.material.map).toBe(s.plane.material.map);
    expect(red.scale.x).toBe(400);
    expect(red.rotation.y).toBeCloseTo(0.3);
    expect(red.material.depthTest).toBe(false);
  });

  it('blur 20 smears 100 px right over 64 copies; the last has opacity 0.01', () => {
    const s = setup([fx('blur', { intensity: 20 }), fx('blur', { intensity: 90 })]);
    run(s, 0);
    const copies = s.group.children.filter((c) => c.name.startsWith('effect_mblur_'));
    expect(copies.length).toBe(64);
    const first = mesh(s.group, 'effect_mblur_0');
    const last = mesh(s.group, 'effect_mblur_63');
    expect(first.position.toArray()).toEqual([0, 0, 0.001]);
    expect(first.material.opacity).toBeCloseTo(0.3);
    expect(last.position.x).toBeCloseTo(100);
    expect(last.material.opacity).toBeCloseTo(0.01);
  });

  it('is not set up while the plane has no texture', () => {
    const s = setup([fx('blur', { intensity: 20 }), fx('chromatic_aberration', { intensity: 5 }), fx('glitch_flash', { intensity: 100 })], { texture: false });
    run(s, 0);
    expect(s.group.children.length).toBe(1);
  });

  it('removing an effect hides its objects at the next draw and keeps them', () => {
    const s = setup([fx('chromatic_aberration', { intensity: 50 })]);
    run(s, 0);
    s.clip = { ...s.clip, effects: [] };
    run(s, 0);
    expect(mesh(s.group, 'effect_ca_red').visible).toBe(false);
    expect(mesh(s.group, 'effect_ca_blue').visible).toBe(false);
    s.clip = { ...s.clip, effects: [fx('chromatic_aberration', { intensity: 0 })] };
    run(s, 0);
    expect(mesh(s.group, 'effect_ca_red').visible).toBe(false);
  });
});

describe('glitches', () => {
  it.each([
    [100, 0.999, true],
    [50, 0.49, true],
    [50, 0.5, false],
    [0, 0, false],
  ])('glitch_flash %i with a draw of %f shows: %s', (intensity, r, shown) => {
    const s = setup([fx('glitch_flash', { intensity })]);
    run(s, 0, deps({ random: sequenceRandom([r, 1, 0, 0.5]) }));
    const m = mesh(s.group, 'effect_glitch');
    if (intensity === 0) return expect(m).toBeUndefined();
    expect(m.visible).toBe(shown);
    if (shown) {
      expect(m.position.toArray()).toEqual([(1 - 0.5) * 2 * intensity, (0 - 0.5) * 0.4 * intensity, 0.02]);
      expect(m.material.opacity).toBeCloseTo(0.4);
      expect(m.rotation.y).toBe(0);
    }
  });

  it('glitch_rgb 50: the blue copy shows exactly when sin(30 t) > 0.5', () => {
    for (const t of [0, 0.01, 0.02, 0.05, 0.1, 0.15, 0.2]) {
      const s = setup([fx('glitch_rgb', { intensity: 50 })]);
      run(s, t, deps({ random: () => 0.99 }));
      expect(mesh(s.group, 'effect_glitch_rgb_blue').visible).toBe(Math.sin(30 * t) > 0.5);
      expect(mesh(s.group, 'effect_glitch_rgb_red').visible).toBe(false);
      expect(mesh(s.group, 'effect_glitch_rgb_blocks_red').visible).toBe(false);
    }
  });

  it('glitch_rgb blocks: shown with probability 0.4 p, shifted by the rounds', () => {
    const s = setup([fx('glitch_rgb', { intensity: 100 })]);
    // red test, red x, red y, red opacity, block test, red op, blue op, then 8 rounds
    const rounds = [0.9, 1, 0.2, /* red x = 7.5·100, blue −0.2× */ 0.1 /* skipped */, ...Array(18).fill(0.1)];
    run(s, 0, deps({ random: sequenceRandom([0.5, 0.5, 0.5, 0.5, 0.3, 0, 1, ...rounds], 0.1) }));
    const red = mesh(s.group, 'effect_glitch_rgb_blocks_red');
    const blue = mesh(s.group, 'effect_glitch_rgb_blocks_blue');
    expect(red.visible && blue.visible).toBe(true);
    expect(red.position.x).toBeCloseTo(0.5 * 15 * 100);
    expect(blue.position.x).toBeCloseTo(-0.2 * 0.5 * 15 * 100);
    expect(red.position.z).toBe(0.04);
    expect(blue.material.opacity).toBe(1);
  });
});

describe('film grain', () => {
  it('adds a noise plane and 30 dust particles, shown with probability I / 160', () => {
    const s = setup([fx('film_grain', { intensity: 80 })], { texture: false });
    run(s, 0, deps({ random: () => 0.3 }));
    const grain = mesh(s.group, 'effect_grain');
    expect(grain.material.opacity).toBeCloseTo(0.16);
    expect(grain.position.z).toBe(0.01);
    expect(grain.scale.x).toBe(400);
    expect(grain.rotation.y).toBe(0);
    expect(grain.material.map!.repeat.toArray()).toEqual([4, 4]);
    const dust = s.group.getObjectByName('effect_dust_group')!;
    expect(dust.children.map((c) => c.name)).toEqual(Array.from({ length: 30 }, (_, k) => 'part_' + k));
    expect(dust.children.every((p) => p.visible)).toBe(true); // 0.3 < 0.5
    run(s, 0, deps({ random: () => 0.6 }));
    expect(dust.children.some((p) => p.visible)).toBe(false);
  });
});

describe('film_grain_dust', () => {
  it('with no settings folder draws the clip unchanged and warns on every draw', async () => {
    const d = deps();
    const s = setup([fx('film_grain_dust', { intensity: 40 })]);
    run(s, 1, d);
    run(s, 1.1, d);
    await new Promise((r) => setTimeout(r, 0));
    expect(d.log.warn).toHaveBeenCalledTimes(2);
    expect(d.log.warn).toHaveBeenCalledWith('Efeito ainda não disponível localmente.');
    expect(mesh(s.group, 'effect_video_dust_overlay').material.opacity).toBe(0);
    expect(d.invoke).not.toHaveBeenCalled();
  });

  it('fetches the effect video frame, switches to screen, and shows it from the next draw', async () => {
    const d = deps();
    const s = setup([fx('film_grain_dust', { intensity: 40 })]);
    run(s, 1.2345, d, '/settings');
    await new Promise((r) => setTimeout(r, 0));
    expect(d.invoke).toHaveBeenCalledWith('sync_video_effect', { settingsFolder: '/settings', videoName: 'grain_and_dust.mp4' });
    expect(d.invoke).toHaveBeenCalledWith('get_video_frame', { path: '/settings/effects/grain_and_dust.mp4', timeMs: 1234 });
    const m = mesh(s.group, 'effect_video_dust_overlay');
    expect(m.material.userData.blendName).toBe('screen');
    run(s, 1.3, d, '/settings');
    expect(m.visible).toBe(true);
    expect(m.material.opacity).toBeCloseTo(0.4);
    expect(m.position.z).toBe(0.06);
  });

  it('keeps the last good frame when a fetch fails', async () => {
    const log = { log: vi.fn(), warn: vi.fn(), error: vi.fn() };
    const group = new Group();
    const plane = new Mesh() as unknown as Mesh<PlaneGeometry, MeshBasicMaterial>;
    const before = new Texture();
    (plane as unknown as { material: { map: Texture | null; userData: object } }).material = { map: before, userData: {} } as never;
    group.add(plane);
    await EffectVideoOverlay('/s', 'grain_and_dust.mp4', plane, 99, {
      invoke: (async (cmd: string) => {
        if (cmd === 'get_video_frame') throw 'Unable to read the video frame';
        return null;
      }) as EffectDeps['invoke'],
      decodeImage: async () => image(1, 1),
      log,
    });
    expect(plane.material.map).toBe(before);
    expect(log.error).toHaveBeenCalledWith('Erro no fluxo do efeito:', 'Unable to read the video frame');
  });
});
