// A monitor's picture requests to a host that answers slowly and out of order.

export const FRAME_REQUESTS_IN_FLIGHT = 2;

/**
 * At most `limit` pictures are asked for at once; a time asked for while they are all out waits,
 * and a newer one takes its place, so the host is never queued up with times the clock has long
 * passed. Answers are shown only when they are newer than the picture on screen, so a late one
 * never puts an older picture back; `reset` (another asset) drops every answer still to come.
 */
export class LatestFrames<P> {
  private running = 0;
  private waiting: number | null = null;
  private asked = 0;
  private drawn = 0;
  private generation = 0;

  constructor(
    private readonly fetch: (t: number) => Promise<P>,
    private readonly show: (picture: P) => void,
    private readonly fail: () => void,
    private readonly limit = FRAME_REQUESTS_IN_FLIGHT,
  ) {}

  request(t: number): void {
    if (this.running >= this.limit) {
      this.waiting = t;
      return;
    }
    this.start(t);
  }

  reset(): void {
    this.generation++;
    this.waiting = null;
    this.drawn = this.asked;
  }

  private start(t: number): void {
    this.running++;
    const seq = ++this.asked;
    const generation = this.generation;
    const current = () => generation === this.generation && seq > this.drawn;
    this.fetch(t)
      .then(
        (picture) => {
          if (!current()) return;
          this.drawn = seq;
          this.show(picture);
        },
        () => {
          if (!current()) return;
          this.drawn = seq;
          this.fail();
        },
      )
      .finally(() => {
        this.running--;
        const next = this.waiting;
        this.waiting = null;
        if (next !== null) this.start(next);
      })
      .catch((err) => console.error(err));
  }
}
