// What an MP3's priming adds around its sound. An MP3 decodes to whole frames: the encoder puts
// its delay and padding around the sound and the decoder adds 529 samples of its own in front.
// The LAME (or Info/Xing) header of the first frame records both, so a decoder can cut them;
// some do (Chromium's), some do not (WebKitGTK's GStreamer), so the decoded length tells which.

/** Samples an MP3 layer III decoder's filter bank puts in front of the sound. */
export const DECODER_DELAY = 529;

export interface Mp3Gapless {
  sampleRate: number;
  samplesPerFrame: number;
  /** audio frames after the header's own frame */
  frames: number;
  /** samples the encoder put in front of the sound */
  encoderDelay: number;
  /** samples the encoder put after it to fill the last frame */
  padding: number;
}

/** Seconds of decoded sound that are not the file's sound: before it, and after it. */
export interface SoundTrim {
  lead: number;
  tail: number;
}

export const NO_TRIM: SoundTrim = Object.freeze({ lead: 0, tail: 0 });

const BITRATE_KBPS = {
  v1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  v2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
};
const RATES = [44100, 48000, 32000];
// Encoders known to write the delay and padding in the LAME extension of the header.
const LAME_ENCODERS = ['LAME', 'Lavc', 'Lavf'];

const u32 = (b: Uint8Array, i: number) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
const tag = (b: Uint8Array, i: number, n: number) => String.fromCharCode(...b.subarray(i, i + n));

/** Bytes of the ID3v2 tags the file starts with. */
function id3Length(b: Uint8Array): number {
  let at = 0;
  while (at + 10 <= b.length && tag(b, at, 3) === 'ID3') {
    const size = ((b[at + 6] & 0x7f) << 21) | ((b[at + 7] & 0x7f) << 14) | ((b[at + 8] & 0x7f) << 7) | (b[at + 9] & 0x7f);
    at += 10 + size + (b[at + 5] & 0x10 ? 10 : 0);
  }
  return at;
}

/**
 * The gapless information of an MP3: its first frame (after any ID3v2 tags) must be a layer III
 * frame holding a Xing or Info header with the frame count and a LAME extension. Null for
 * anything else (another format, an MP3 without that header).
 */
export function readMp3Gapless(bytes: Uint8Array): Mp3Gapless | null {
  const at = id3Length(bytes);
  if (at + 4 > bytes.length) return null;
  const h1 = bytes[at + 1];
  const h2 = bytes[at + 2];
  const h3 = bytes[at + 3];
  if (bytes[at] !== 0xff || (h1 & 0xe0) !== 0xe0) return null;
  const version = (h1 >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const layer = (h1 >> 1) & 3; // 1: layer III
  const bitrate = h2 >> 4;
  const rateIndex = (h2 >> 2) & 3;
  if (version === 1 || layer !== 1 || bitrate === 0 || bitrate === 15 || rateIndex === 3) return null;
  const mpeg1 = version === 3;
  const sampleRate = RATES[rateIndex] / (mpeg1 ? 1 : version === 2 ? 2 : 4);
  const samplesPerFrame = mpeg1 ? 1152 : 576;
  const frameBytes = Math.floor(((mpeg1 ? 144 : 72) * (mpeg1 ? BITRATE_KBPS.v1 : BITRATE_KBPS.v2)[bitrate] * 1000) / sampleRate) + ((h2 >> 1) & 1);
  const mono = h3 >> 6 === 3;
  const sideInfo = mpeg1 ? (mono ? 17 : 32) : mono ? 9 : 17;
  let x = at + 4 + (h1 & 1 ? 0 : 2) + sideInfo;
  const end = Math.min(bytes.length, at + frameBytes);
  if (x + 8 > end) return null;
  const name = tag(bytes, x, 4);
  if (name !== 'Xing' && name !== 'Info') return null;
  const flags = u32(bytes, x + 4);
  x += 8;
  if (!(flags & 1)) return null;
  const frames = u32(bytes, x);
  x += 4;
  if (flags & 2) x += 4;
  if (flags & 4) x += 100;
  if (flags & 8) x += 4;
  // the LAME extension: encoder (9 bytes), 12 bytes of levels and settings, delay and padding
  if (x + 24 > end || !LAME_ENCODERS.includes(tag(bytes, x, 4))) return null;
  const d = x + 21;
  const encoderDelay = (bytes[d] << 4) | (bytes[d + 1] >> 4);
  const padding = ((bytes[d + 1] & 0x0f) << 8) | bytes[d + 2];
  if (frames * samplesPerFrame <= encoderDelay + padding) return null;
  return { sampleRate, samplesPerFrame, frames, encoderDelay, padding };
}

/**
 * What to cut from a decoded MP3 so that it starts with the file's sound: the priming when the
 * decoded length (in seconds, at any rate) is nearer the frames' whole length than the sound's
 * own, nothing when the decoder cut it already or the file carries no gapless information.
 */
export function decoderTrim(info: Mp3Gapless | null, decodedSeconds: number): SoundTrim {
  if (!info) return NO_TRIM;
  const whole = info.frames * info.samplesPerFrame;
  const sound = whole - info.encoderDelay - info.padding;
  const decoded = decodedSeconds * info.sampleRate;
  if (!(Math.abs(decoded - whole) < Math.abs(decoded - sound))) return NO_TRIM;
  return {
    lead: (info.encoderDelay + DECODER_DELAY) / info.sampleRate,
    tail: Math.max(0, info.padding - DECODER_DELAY) / info.sampleRate,
  };
}

/** A decoded sound file and where the file's own sound lies in it. */
export interface DecodedSound<B extends { duration: number } = AudioBuffer> {
  buffer: B;
  /** buffer seconds before the sound's first sample: add it to a source time */
  lead: number;
  /** seconds of the sound */
  duration: number;
}

/** Decodes a sound file and finds its own sound in what the decoder gives. */
export async function decodeSound<B extends { duration: number }>(
  bytes: ArrayBuffer,
  decode: (bytes: ArrayBuffer) => Promise<B>,
): Promise<DecodedSound<B>> {
  // read before decoding: decoding may detach the bytes
  const info = readMp3Gapless(new Uint8Array(bytes));
  const buffer = await decode(bytes);
  const trim = decoderTrim(info, buffer.duration);
  return { buffer, lead: trim.lead, duration: Math.max(0, buffer.duration - trim.lead - trim.tail) };
}
