import { describe, expect, it } from 'vitest';
import { bytesToBase64, encodeWav, sampleToInt16 } from './wav';

function buffer(channels: Float32Array[], sampleRate = 44100) {
  return {
    numberOfChannels: channels.length,
    length: channels[0]?.length ?? 0,
    sampleRate,
    getChannelData: (c: number) => channels[c],
  };
}

describe('encodeWav', () => {
  it('writes the 44-byte RIFF header of 16-bit stereo at 44,100 Hz', () => {
    const bytes = encodeWav(buffer([new Float32Array(3), new Float32Array(3)]));
    const v = new DataView(bytes.buffer);
    const text = (o: number) => String.fromCharCode(...bytes.subarray(o, o + 4));
    expect(bytes.length).toBe(44 + 12);
    expect(text(0)).toBe('RIFF');
    expect(v.getUint32(4, true)).toBe(36 + 12);
    expect(text(8)).toBe('WAVE');
    expect(text(12)).toBe('fmt ');
    expect(v.getUint32(16, true)).toBe(16);
    expect(v.getUint16(20, true)).toBe(1);
    expect(v.getUint16(22, true)).toBe(2);
    expect(v.getUint32(24, true)).toBe(44100);
    expect(v.getUint32(28, true)).toBe(44100 * 4);
    expect(v.getUint16(32, true)).toBe(4);
    expect(v.getUint16(34, true)).toBe(16);
    expect(text(36)).toBe('data');
    expect(v.getUint32(40, true)).toBe(12);
  });

  it('interleaves left and right and maps each value like sampleToInt16', () => {
    const left = new Float32Array([-1, 1, 0.5, -0.5, NaN, 2, -3, 0.25]);
    const right = new Float32Array([0, -0.25, 1e-6, -1e-6, 0.999, -0.999, Infinity, -Infinity]);
    const bytes = encodeWav(buffer([left, right]));
    const v = new DataView(bytes.buffer);
    for (let i = 0; i < left.length; i++) {
      expect(v.getInt16(44 + i * 4, true)).toBe(sampleToInt16(left[i]));
      expect(v.getInt16(44 + i * 4 + 2, true)).toBe(sampleToInt16(right[i]));
    }
  });

  it.each([
    [-1, -32768],
    [1, 32767],
    [0.5, 16383],
    [-0.5, -16384],
    [0, 0],
    [NaN, 0],
    [5, 32767],
    [-5, -32768],
    [0.00001, 0],
    [-0.00001, 0],
  ])('sample %f is stored as %i', (value, stored) => {
    expect(sampleToInt16(value)).toBe(stored);
    const bytes = encodeWav(buffer([new Float32Array([value])]));
    expect(new DataView(bytes.buffer).getInt16(44, true)).toBe(stored);
  });
});

describe('bytesToBase64', () => {
  it.each([0, 1, 2, 3, 8192, 24575, 24576, 24577, 100_003])('matches standard Base64 for %i bytes', (size) => {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 131 + 7) & 255;
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });
});
