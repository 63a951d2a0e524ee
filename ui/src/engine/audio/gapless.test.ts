import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DECODER_DELAY, NO_TRIM, decodeSound, decoderTrim, readMp3Gapless } from './gapless';
import { lameInfoFrame } from '../test-support/mp3';
import { encodeWav } from './wav';

const hasFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;
const dir = mkdtempSync(join(tmpdir(), 'trimlark-gapless-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const CLICK_AT = 0.5; // seconds into the sound
const SECONDS = 1.2;

const ffmpeg = (args: string[]) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { maxBuffer: 1 << 28 });

const cases = [
  { rate: 32000, channels: 1 },
  { rate: 32000, channels: 2 },
  { rate: 44100, channels: 1 },
  { rate: 44100, channels: 2 },
  { rate: 48000, channels: 1 },
  { rate: 48000, channels: 2 },
  { rate: 22050, channels: 2 }, // MPEG-2: frames of 576 samples
  { rate: 48000, channels: 2, options: ['-b:a', '128k'] }, // constant bit rate: an "Info" header
  ...[32000, 44100, 48000].map((rate) => ({ rate, channels: 2, options: ['-write_xing', '0'] })),
].map((c) => ({ options: [] as string[], ...c, name: `${c.rate}-${c.channels}${(c.options ?? []).join('')}` }));

interface Made {
  mp3: Uint8Array;
  /** mono floats at the file's rate or the mix's, by a decoder that cuts the priming or one that leaves it in */
  decoded: Record<'cut' | 'raw' | 'cut44' | 'raw44', Float32Array>;
}
const made = new Map<string, Made>();
const floats = (file: string) => {
  const b = readFileSync(file);
  return new Float32Array(b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength));
};

// Sounds of silence with one loud sample at CLICK_AT, encoded as the editor extracts them, then
// decoded; two runs of ffmpeg in all, as a run costs seconds on a busy machine.
beforeAll(() => {
  if (!hasFfmpeg) return;
  const enc: string[] = [];
  for (const c of cases) {
    const click = Math.round(CLICK_AT * c.rate);
    enc.push('-f', 'lavfi', '-i', `aevalsrc=if(eq(n\\,${click})\\,0.9\\,0):s=${c.rate}:d=${SECONDS}`);
  }
  cases.forEach((c, i) => enc.push('-map', `${i}:a`, '-ac', String(c.channels), '-acodec', 'libmp3lame', '-q:a', '2', ...c.options, join(dir, c.name + '.mp3')));
  enc.push('-map', '0:a', '-acodec', 'libvorbis', join(dir, 'click.ogg'), '-map', '0:a', join(dir, 'click.flac'));
  ffmpeg(enc);
  const dec: string[] = [];
  for (const c of cases) dec.push('-i', join(dir, c.name + '.mp3'), '-flags2', '+skip_manual', '-i', join(dir, c.name + '.mp3'));
  cases.forEach((c, i) => {
    for (const [key, input, rate] of [['cut', 2 * i, c.rate], ['raw', 2 * i + 1, c.rate], ['cut44', 2 * i, 44100], ['raw44', 2 * i + 1, 44100]] as const)
      dec.push('-map', `${input}:a`, '-ac', '1', '-ar', String(rate), '-f', 'f32le', join(dir, `${c.name}.${key}.raw`));
  });
  ffmpeg(dec);
  for (const c of cases) {
    const decoded = Object.fromEntries((['cut', 'raw', 'cut44', 'raw44'] as const).map((k) => [k, floats(join(dir, `${c.name}.${k}.raw`))])) as Made['decoded'];
    made.set(c.name, { mp3: new Uint8Array(readFileSync(join(dir, c.name + '.mp3'))), decoded });
  }
}, 300_000);

const loudest = (a: Float32Array) => {
  let m = 0;
  for (let i = 0; i < a.length; i++) if (Math.abs(a[i]) > Math.abs(a[m])) m = i;
  return m;
};

const buffer = (samples: Float32Array, rate: number) => ({ duration: samples.length / rate });

describe.skipIf(!hasFfmpeg)('gapless MP3s made by ffmpeg', () => {
  const tagged = cases.filter((c) => !c.options.includes('-write_xing'));

  it.each(tagged)('$name: the header tells the priming and the frames', ({ name, rate }) => {
    const { mp3, decoded } = made.get(name)!;
    const info = readMp3Gapless(mp3);
    expect(info).not.toBeNull();
    const spf = rate >= 32000 ? 1152 : 576;
    expect(info).toMatchObject({ sampleRate: rate, samplesPerFrame: spf, encoderDelay: 576 });
    // the frames hold the encoder's delay, the sound and its padding
    expect(info!.frames * spf - info!.encoderDelay - info!.padding).toBe(Math.round(SECONDS * rate));
    // a decoder that leaves the priming in gives the frames' whole length
    expect(decoded.raw.length).toBe(info!.frames * spf);
  });

  // At the file's rate and at the mix's (the context resamples), by a decoder that cuts the
  // priming (Chromium's) and one that does not (WebKitGTK's GStreamer).
  const decodes = tagged.flatMap((c) => (['cut', 'raw', 'cut44', 'raw44'] as const).map((key) => ({ ...c, key })));
  it.each(decodes)('$name decoded as $key: the click is at its time', async ({ name, rate, key }) => {
    const { mp3, decoded } = made.get(name)!;
    const samples = decoded[key];
    const out = key.endsWith('44') ? 44100 : rate;
    const sound = await decodeSound(mp3.slice().buffer, async () => buffer(samples, out));
    expect(sound.lead > 0).toBe(key.startsWith('raw'));
    const click = loudest(samples) / out - sound.lead;
    expect(Math.abs(click - CLICK_AT)).toBeLessThan(0.0005);
    expect(Math.abs(sound.duration - SECONDS)).toBeLessThan(0.0005);
  });

  it.each(cases.filter((c) => c.options.includes('-write_xing')))('$name: without the header nothing is cut', async ({ name, rate }) => {
    const { mp3, decoded } = made.get(name)!;
    expect(readMp3Gapless(mp3)).toBeNull();
    const sound = await decodeSound(mp3.slice().buffer, async () => buffer(decoded.cut, rate));
    expect(sound).toMatchObject({ lead: 0, duration: decoded.cut.length / rate });
    // such a file keeps the priming: its click is late by the encoder's and the decoder's delays
    expect(loudest(decoded.cut)).toBe(Math.round(CLICK_AT * rate) + 576 + DECODER_DELAY);
  });

  it('ID3v2 tags in front of the header are stepped over', () => {
    const { mp3 } = made.get('44100-2')!;
    const id3 = (size: number, flags = 0) => {
      const t = new Uint8Array(10 + size + (flags & 0x10 ? 10 : 0));
      t.set([0x49, 0x44, 0x33, 4, 0, flags, (size >> 21) & 0x7f, (size >> 14) & 0x7f, (size >> 7) & 0x7f, size & 0x7f]);
      return t;
    };
    const bytes = new Uint8Array(Buffer.concat([id3(300_000), id3(20, 0x10), mp3]));
    expect(readMp3Gapless(bytes)).toEqual(readMp3Gapless(mp3));
  });

  it('other formats are left as they are', () => {
    for (const f of ['click.ogg', 'click.flac']) expect(readMp3Gapless(new Uint8Array(readFileSync(join(dir, f)))), f).toBeNull();
  });
});

describe('readMp3Gapless', () => {
  it('answers null for a WAV, empty or cut bytes', () => {
    const rate = 44100;
    const wav = encodeWav({ numberOfChannels: 1, length: rate, sampleRate: rate, getChannelData: () => new Float32Array(rate).fill(-1) } as unknown as AudioBuffer);
    expect(readMp3Gapless(wav)).toBeNull();
    expect(readMp3Gapless(new Uint8Array(0))).toBeNull();
    expect(readMp3Gapless(new Uint8Array([0xff, 0xfb, 0x54]))).toBeNull();
    expect(readMp3Gapless(new Uint8Array([0x49, 0x44, 0x33, 4, 0, 0, 0, 0, 0, 0x7f]))).toBeNull();
  });
});

describe('decoderTrim', () => {
  const info = { sampleRate: 48000, samplesPerFrame: 1152, frames: 100, encoderDelay: 576, padding: 1000 };
  const whole = 115200;
  const sound = whole - 576 - 1000;

  it('cuts the priming when the decoded length is the frames\u2019 whole length, at any rate', () => {
    const cut = { lead: (576 + DECODER_DELAY) / 48000, tail: (1000 - DECODER_DELAY) / 48000 };
    expect(decoderTrim(info, whole / 48000)).toEqual(cut);
    // resampled to 44.1 kHz: a sample more or less
    expect(decoderTrim(info, Math.round((whole * 44100) / 48000 + 1) / 44100)).toEqual(cut);
  });

  it('cuts nothing when the decoder did, or when there is no header', () => {
    expect(decoderTrim(info, sound / 48000)).toBe(NO_TRIM);
    expect(decoderTrim(info, Math.round((sound * 44100) / 48000 - 1) / 44100)).toBe(NO_TRIM);
    expect(decoderTrim(null, whole / 48000)).toBe(NO_TRIM);
  });

  it('a padding shorter than the decoder delay leaves no tail to cut', () => {
    expect(decoderTrim({ ...info, padding: 100 }, whole / 48000).tail).toBe(0);
  });
});

describe('lameInfoFrame (the fixture of the mix and live tests)', () => {
  it('reads back as written', () => {
    expect(readMp3Gapless(lameInfoFrame({ rate: 32000, frames: 50, delay: 576, padding: 1200 }))).toEqual({
      sampleRate: 32000, samplesPerFrame: 1152, frames: 50, encoderDelay: 576, padding: 1200,
    });
  });
});
