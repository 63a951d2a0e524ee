// The first frame of an MP3 as LAME writes it: a silent MPEG-1 layer III frame at 128 kb/s whose
// Info header carries the frame count and the LAME extension's delay and padding.
export function lameInfoFrame({ rate, frames, delay, padding }: { rate: 32000 | 44100 | 48000; frames: number; delay: number; padding: number }): Uint8Array {
  const rateIndex = { 44100: 0, 48000: 1, 32000: 2 }[rate];
  const out = new Uint8Array(Math.floor((144 * 128000) / rate));
  out.set([0xff, 0xfb, (9 << 4) | (rateIndex << 2), 0x00]);
  let at = 4 + 32; // header, stereo side information
  const text = (s: string) => [...s].forEach((ch) => (out[at++] = ch.charCodeAt(0)));
  text('Info');
  out.set([0, 0, 0, 1, frames >>> 24, (frames >>> 16) & 255, (frames >>> 8) & 255, frames & 255], at);
  at += 8;
  text('LAME3.100');
  at += 12;
  out.set([delay >> 4, ((delay & 15) << 4) | (padding >> 8), padding & 255], at);
  return out;
}
