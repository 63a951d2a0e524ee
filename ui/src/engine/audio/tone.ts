// The live chains on Tone.js (browser only: the toolkit needs a real audio context).
import * as Tone from 'tone';
import type { AudioToolkit, LiveChain, LivePlayer } from './live';

class TonePlayer implements LivePlayer {
  constructor(readonly node: Tone.Player) {}
  get loaded() {
    return this.node.loaded;
  }
  get state() {
    return this.node.state;
  }
  get bufferDuration() {
    return this.node.buffer.duration;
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
    this.node.start(time, offset);
  }
  stop() {
    this.node.stop();
  }
}

function toneChain(url: string): LiveChain {
  // A URL that cannot be loaded leaves the player unloaded: the clip stays silent.
  const node = new Tone.Player({ url, onerror: () => {} }).toDestination();
  const shifter = new Tone.PitchShift({ pitch: 0, windowSize: 0.1 });
  const filter = new Tone.Filter({ frequency: 1500, type: 'bandpass', Q: 1, rolloff: -12 });
  const player = new TonePlayer(node);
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
