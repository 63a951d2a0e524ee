// The live chains on Tone.js (browser only: the toolkit needs a real audio context).
import * as Tone from 'tone';
import { decodeSound, type DecodedSound } from './gapless';
import type { AudioToolkit, LiveChain, LivePlayer } from './live';

class TonePlayer implements LivePlayer {
  private sound: DecodedSound | null = null;
  constructor(readonly node: Tone.Player) {}
  /** gives the player its sound; source times are counted from the sound's first sample */
  take(sound: DecodedSound) {
    this.node.buffer = new Tone.ToneAudioBuffer(sound.buffer);
    this.sound = sound;
  }
  get loaded() {
    return this.sound !== null && this.node.loaded;
  }
  get state() {
    return this.node.state;
  }
  get bufferDuration() {
    return this.sound?.duration ?? 0;
  }
  get playbackRate() {
    return this.node.playbackRate;
  }
  set playbackRate(r: number) {
    this.node.playbackRate = r;
  }
  get volume() {
    return this.node.volume.value;
  }
  set volume(db: number) {
    this.node.volume.value = db;
  }
  start(time: number, offset: number) {
    this.node.start(time, (this.sound?.lead ?? 0) + offset);
  }
  stop() {
    this.node.stop();
  }
}

/** The sound at a URL, decoded by the live context (the same decoder and cut as the export's). */
async function loadSound(url: string): Promise<DecodedSound> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const context = Tone.getContext();
  return decodeSound(await res.arrayBuffer(), (bytes) => context.decodeAudioData(bytes));
}

function toneChain(url: string): LiveChain {
  const node = new Tone.Player().toDestination();
  const shifter = new Tone.PitchShift({ pitch: 0, windowSize: 0.1 });
  const filter = new Tone.Filter({ frequency: 1500, type: 'bandpass', Q: 1, rolloff: -12 });
  const player = new TonePlayer(node);
  let disposed = false;
  // A URL that cannot be loaded leaves the player unloaded: the clip stays silent.
  loadSound(url).then(
    (sound) => {
      if (!disposed) player.take(sound);
    },
    () => {},
  );
  return {
    player,
    wire(semitones, mic) {
      node.disconnect();
      shifter.disconnect();
      filter.disconnect();
      const chain: Tone.ToneAudioNode[] = [];
      if (semitones !== 0) {
        shifter.pitch = semitones;
        chain.push(shifter);
      }
      if (mic) chain.push(filter);
      node.chain(...chain, Tone.getDestination());
    },
    dispose() {
      disposed = true;
      if (node.state === 'started') node.stop();
      node.dispose();
      shifter.dispose();
      filter.dispose();
    },
  };
}

export function toneToolkit(): AudioToolkit {
  return {
    running: () => Tone.getContext().state === 'running',
    resume: () => {
      void Tone.getContext().resume();
    },
    now: () => Tone.now(),
    currentTime: () => Tone.getContext().currentTime,
    createChain: toneChain,
  };
}
