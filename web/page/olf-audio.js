// The sound output: samples that the program mixed up to the page's clock, played in order from a
// ring buffer. Playing starts once `lead` is queued, enough to ride out the page's thread's
// uneven turns; a turn that comes late leaves a gap of silence (counted as missing) and what it
// brings is played after it, not thrown away. Only when the queue runs far ahead of what is heard
// (`most`: the audio device's clock running slow against the page's, or a long stall caught up)
// do the oldest samples go, down to the lead, so that the sound keeps step with the picture; when
// the run goes to another moment, all of them. Whatever goes is counted as dropped.
'use strict';

class OlfSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.lead = Math.round(sampleRate * 0.08);
    this.most = Math.round(sampleRate * 0.5);
    this.ring = new Float32Array(2 * this.most);
    this.read = 0; // where the next sample heard is
    this.queued = 0;
    this.playing = false;
    this.stats = { received: 0, played: 0, missing: 0, dropped: 0, peak: 0 };
    this.sinceReport = 0;
    // The samples come from the program's worker through a port of their own, which the page
    // hands over first.
    this.port.onmessage = (e) => {
      if (e.data && e.data.feed) e.data.feed.onmessage = (m) => this.receive(m.data);
      else this.receive(e.data);
    };
  }

  receive(data) {
    // What is queued of a run that has gone to another moment is not heard.
    if (data === 'drop') {
      this.drop(this.queued);
      this.playing = false;
      return;
    }
    this.put(data);
  }

  // The program's 16-bit samples, as the page gathered them.
  put(samples) {
    this.stats.received += samples.length;
    const chunk = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; ++i) {
      chunk[i] = samples[i] / 32768;
      const a = Math.abs(chunk[i]);
      if (a > this.stats.peak) this.stats.peak = a;
    }
    // More than the ring holds at once: the oldest of it goes.
    const size = this.ring.length;
    let from = chunk;
    if (from.length > size) {
      this.stats.dropped += from.length - size;
      from = from.subarray(from.length - size);
    }
    if (this.queued + from.length > size) this.drop(this.queued + from.length - size);
    const write = (this.read + this.queued) % size;
    const first = Math.min(from.length, size - write);
    this.ring.set(from.subarray(0, first), write);
    this.ring.set(from.subarray(first), 0);
    this.queued += from.length;
  }

  drop(n) {
    this.read = (this.read + n) % this.ring.length;
    this.queued -= n;
    this.stats.dropped += n;
  }

  // Up to out.length samples from the ring into out; how many.
  take(out) {
    const size = this.ring.length;
    const n = Math.min(out.length, this.queued);
    const first = Math.min(n, size - this.read);
    out.set(this.ring.subarray(this.read, this.read + first), 0);
    out.set(this.ring.subarray(0, n - first), first);
    this.read = (this.read + n) % size;
    this.queued -= n;
    return n;
  }

  process(inputs, outputs) {
    const channels = outputs[0];
    const out = channels[0];
    if (!this.playing && this.queued >= this.lead) this.playing = true;
    if (this.queued > this.most) this.drop(this.queued - this.lead);
    let filled = 0;
    if (this.playing) {
      filled = this.take(out);
      this.stats.played += filled;
      this.stats.missing += out.length - filled;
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
