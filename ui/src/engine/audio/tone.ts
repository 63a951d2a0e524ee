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

/** After a pause the clock stops this much later, once the players' stops have been played. */
const REST_AFTER_MS = 500;

/** The page's audio context, when it is a real one (Tone's stand-in without Web Audio is not). */
function context(): Tone.Context | null {
  const ctx = Tone.getContext();
  return ctx instanceof Tone.Context ? ctx : null;
}

export function toneToolkit(): AudioToolkit {
  let resting: ReturnType<typeof setTimeout> | null = null;
  let rested = false;
  const rest = () => {
    if (resting !== null || rested) return;
    resting = setTimeout(() => {
      resting = null;
      rested = true;
      const ctx = context();
      if (!ctx) return;
      // Tone's own ticker (a worker's timer, twenty times a second) stops with it.
      ctx.clockSource = 'offline';
      if (ctx.state === 'running') void (ctx.rawContext as AudioContext).suspend().catch(() => {});
    }, REST_AFTER_MS);
  };
  // The toolkit's context is made, running where the browser lets it, as the toolkit loads.
  rest();
  return {
    running: () => resting === null && Tone.getContext().state === 'running' && context()?.clockSource !== 'offline',
    resume: () => {
      if (resting !== null) clearTimeout(resting);
      resting = null;
      rested = false;
      const ctx = context();
      if (ctx?.clockSource === 'offline') ctx.clockSource = 'worker';
      void Tone.getContext().resume();
    },
    rest,
    now: () => Tone.now(),
    currentTime: () => Tone.getContext().currentTime,
    createChain: toneChain,
  };
}
