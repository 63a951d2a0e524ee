import { describe, expect, it } from 'vitest';
import { audioSourcePath, audioSourceUrl, chainKey, clampRate, resolveAudioEffects } from './sources';
import type { Effect } from '../types';

const fx = (name: string, extra: Partial<Effect> = {}): Effect => ({ id: name, name, category: 'audio', instanceId: name, ...extra });

describe('audioSourcePath', () => {
  it.each([
    ['clip.final.MOV', '/p/extracted_audios/clip.final.mp3'],
    ['a.mp4', '/p/extracted_audios/a.mp3'],
    ['b.mkv', '/p/extracted_audios/b.mp3'],
    ['c.Avi', '/p/extracted_audios/c.mp3'],
    ['song.wav', '/p/videos/song.wav'],
    ['voice.mp3', '/p/videos/voice.mp3'],
    ['mp4', '/p/videos/mp4'],
  ])('%s plays %s', (name, path) => {
    expect(audioSourcePath({ name }, '/p')).toBe(path);
  });

  it('turns the path into a URL with the given converter', () => {
    expect(audioSourceUrl({ name: 'x.mp4' }, '/p', (p) => 'asset:' + p)).toBe('asset:/p/extracted_audios/x.mp3');
  });
});

describe('resolveAudioEffects', () => {
  it.each<[string, Effect[], number, string]>([
    ['nothing', [], 0, '0|false|false'],
    ['pitch 0.05 only', [fx('pitch', { intensity: 0.05 })], 0, '0.05|false|false'],
    ['pitch 0.05 with an active alien', [fx('pitch', { intensity: 0.05 }), fx('alien', { active: true })], 6, '0.05|false|true'],
    ['pitch 5 with an active alien', [fx('pitch', { intensity: 5 }), fx('alien', { active: true })], 11, '5|false|true'],
    ['pitch -3', [fx('pitch', { intensity: -3 })], -3, '-3|false|false'],
    ['inactive microphone', [fx('microphone')], 0, '0|false|false'],
    ['active microphone', [fx('microphone', { active: true })], 0, '0|true|false'],
    ['second pitch ignored', [fx('pitch', { intensity: 2 }), fx('pitch', { intensity: 7 })], 2, '2|false|false'],
    ['inactive alien then active alien', [fx('alien', { active: false }), fx('alien', { active: true })], 6, '0|false|true'],
  ])('%s', (_, effects, semitones, key) => {
    const r = resolveAudioEffects({ effects });
    expect(r.pitchSemitons).toBe(semitones);
    expect(chainKey(r)).toBe(key);
  });
});

it.each([
  [20, 10],
  [0.05, 0.1],
  [1, 1],
  [NaN, 1],
])('speed %f plays at rate %f', (speed, rate) => {
  expect(clampRate(speed)).toBe(rate);
});
