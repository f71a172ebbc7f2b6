// The sound output: samples that the program mixed ahead of its clock, played in order. Playing
// starts once a little is queued (the page's turns come at an uneven pace); when the queue runs
// far ahead of what is heard, the oldest samples go, so the sound keeps step with the picture;
// when the run goes to another moment, all of them.
'use strict';

class OlfSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0; // into chunks[0]
    this.queued = 0;
    this.playing = false;
    this.prefill = Math.round(sampleRate * 0.05);
    this.most = Math.round(sampleRate * 0.25);
    this.stats = { received: 0, played: 0, missing: 0, dropped: 0, peak: 0 };
    this.sinceReport = 0;
    this.port.onmessage = (e) => {
      // What is queued of a run that has gone to another moment is not heard.
      if (e.data === 'drop') return this.drop(this.queued);
      const chunk = e.data;
      this.chunks.push(chunk);
      this.queued += chunk.length;
      this.stats.received += chunk.length;
      for (let i = 0; i < chunk.length; ++i) {
        const a = Math.abs(chunk[i]);
        if (a > this.stats.peak) this.stats.peak = a;
      }
    };
  }

  take(out, from) {
    let i = from;
    while (i < out.length && this.chunks.length) {
      const c = this.chunks[0];
      const n = Math.min(out.length - i, c.length - this.offset);
      out.set(c.subarray(this.offset, this.offset + n), i);
      i += n;
      this.offset += n;
      this.queued -= n;
      if (this.offset === c.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    return i;
  }

  drop(n) {
    while (n > 0 && this.chunks.length) {
      const c = this.chunks[0];
      const k = Math.min(n, c.length - this.offset);
      this.offset += k;
      this.queued -= k;
      this.stats.dropped += k;
      n -= k;
      if (this.offset === c.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
  }

  process(inputs, outputs) {
    const channels = outputs[0];
    const out = channels[0];
    if (!this.playing && this.queued >= this.prefill) this.playing = true;
    if (this.queued > this.most) this.drop(this.queued - this.prefill);
    let filled = 0;
    if (this.playing) {
      filled = this.take(out, 0);
      this.stats.played += filled;
      if (filled < out.length) {
        this.stats.missing += out.length - filled;
        this.playing = false; // gather a little again before going on
      }
    }
    out.fill(0, filled);
    for (let c = 1; c < channels.length; ++c) channels[c].set(out);
    this.sinceReport += out.length;
    if (this.sinceReport >= sampleRate / 4) {
      this.sinceReport = 0;
      this.port.postMessage(Object.assign({ queued: this.queued }, this.stats));
    }
    return true;
  }
}

registerProcessor('olf-sound', OlfSound);
