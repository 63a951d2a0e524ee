// 16-bit PCM WAV writer for the export mix, and the Base64 text the host takes.

/** What encodeWav needs of a rendered buffer (an AudioBuffer fits). */
export interface PcmSource {
  numberOfChannels: number;
  length: number;
  sampleRate: number;
  getChannelData(channel: number): Float32Array;
}

export const WAV_HEADER_BYTES = 44;

/** One float sample as a signed 16-bit value: clamp, scale asymmetrically, truncate; NaN is silence. */
export function sampleToInt16(v: number): number {
  if (Number.isNaN(v)) return 0;
  const c = v < -1 ? -1 : v > 1 ? 1 : v;
  return Math.trunc(c < 0 ? c * 32768 : c * 32767) | 0;
}

/** RIFF/WAVE bytes: 44-byte header, then frames interleaved left, right, ... */
export function encodeWav(buffer: PcmSource): Uint8Array {
  const channels = buffer.numberOfChannels;
  const frames = buffer.length;
  const dataSize = frames * channels * 2;
  const out = new Uint8Array(WAV_HEADER_BYTES + dataSize);
  const view = new DataView(out.buffer);
  const ascii = (offset: number, s: string) => {
    for (let i = 0; i < s.length; i++) out[offset + i] = s.charCodeAt(i);
  };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + dataSize, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, buffer.sampleRate, true);
  view.setUint32(28, buffer.sampleRate * channels * 2, true);
  view.setUint16(32, channels * 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, dataSize, true);

  // Int16Array over the data is little-endian on every machine we ship for; a DataView per sample
  // costs several times more on a ten-minute mix.
  const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
  const data = channels > 0 ? new Int16Array(out.buffer, WAV_HEADER_BYTES, frames * channels) : new Int16Array(0);
  for (let ch = 0; ch < channels; ch++) {
    const src = buffer.getChannelData(ch);
    for (let i = 0, j = ch; i < frames; i++, j += channels) {
      const v = src[i];
      let s: number;
      if (v !== v) s = 0;
      else if (v >= 1) s = 32767;
      else if (v <= -1) s = -32768;
      else s = v < 0 ? (v * 32768) | 0 : (v * 32767) | 0;
      data[j] = s;
    }
  }
  if (!littleEndian) {
    for (let j = 0; j < data.length; j++) view.setInt16(WAV_HEADER_BYTES + j * 2, data[j], true);
  }
  return out;
}

/**
 * Standard Base64 with "=" fill. Slices are a multiple of 3 bytes so each encodes on its own
 * and the pieces join to the same text as one pass, without a whole-buffer binary string.
 */
export function bytesToBase64(bytes: Uint8Array): string {
  const SLICE = 8192 * 3;
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += SLICE) {
    parts.push(btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[])));
  }
  return parts.join('');
}
