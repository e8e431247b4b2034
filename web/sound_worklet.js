// The audio thread's end of the sound: a queue of chunks from the page, played as they come.
// Each chunk carries the emulated time of its first sample (as a sample number, n / rate), so
// that the page can tell which moment of the emulated PC the speakers are giving out: a report
// pairs the audio frame being rendered with the sample at the head of the queue, and says how
// many samples have come so far (against what the page has sent: the sound still on its way).
//
// It waits for `prebuffer` samples before it starts (and again after it ran dry); running dry
// while playing is an underrun, counted and reported, unless the page said that no more sound is
// coming for now ('end': the program ended or is paused). Running dry fades the last sample out
// instead of stepping to zero.
'use strict';

class DosSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.chunks = [];         // { samples: Float32Array, at: sample number of samples[0] }
    this.offset = 0;          // read position in chunks[0]
    this.queued = 0;          // samples waiting
    this.prebuffer = options.processorOptions.prebuffer;
    this.limit = options.processorOptions.limit;
    this.playing = false;
    this.ending = false;
    this.played = 0;
    this.received = 0;
    this.underruns = 0;
    this.last = 0;            // the last sample given out, faded when the queue runs dry
    this.sinceReport = 0;
    this.port.onmessage = (e) => {
      const d = e.data;
      if (d === 'reset') {
        this.chunks = []; this.offset = 0; this.queued = 0; this.playing = false; this.ending = false;
        return;
      }
      if (d === 'end') {
        this.ending = true;
        return;
      }
      this.ending = false;
      this.received += d.samples.length;
      this.chunks.push(d);
      this.queued += d.samples.length;
      // Far behind (the page was away): drop the oldest sound rather than lag for ever.
      while (this.queued > this.limit && this.chunks.length > 1) {
        this.queued -= this.chunks[0].samples.length - this.offset;
        this.chunks.shift();
        this.offset = 0;
      }
    };
  }

  report() {
    const head = this.playing && this.chunks.length ? this.chunks[0].at + this.offset : null;
    this.port.postMessage({
      played: this.played, underruns: this.underruns, queued: this.queued, received: this.received,
      frame: currentFrame, head,
    });
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.playing && this.queued >= this.prebuffer) this.playing = true;
    // The report describes the start of this quantum.
    this.sinceReport += out.length;
    if (this.sinceReport >= 2048) {
      this.sinceReport = 0;
      this.report();
    }
    let i = 0;
    if (this.playing) {
      while (i < out.length && this.chunks.length) {
        const c = this.chunks[0].samples;
        const n = Math.min(out.length - i, c.length - this.offset);
        out.set(c.subarray(this.offset, this.offset + n), i);
        i += n;
        this.offset += n;
        this.queued -= n;
        if (this.offset === c.length) { this.chunks.shift(); this.offset = 0; }
      }
      this.played += i;
      if (i > 0) this.last = out[i - 1];
      if (i < out.length) {
        if (!this.ending) this.underruns++;
        this.playing = false;
        this.report();
      }
    }
    for (let k = i; k < out.length; k++) {
      this.last *= 0.97;
      out[k] = this.last;
    }
    return true;
  }
}

registerProcessor('dos-sound', DosSound);
