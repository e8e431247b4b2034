// The audio thread's end of the sound: a queue of chunks from the page, played as they come.
// It waits for a little sound before it starts (and again after it ran dry); running dry while
// playing is an underrun, counted and reported to the page with what was played.
'use strict';

class DosSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.chunks = [];
    this.offset = 0;          // read position in chunks[0]
    this.queued = 0;          // samples waiting
    this.prebuffer = options.processorOptions.prebuffer;
    this.limit = options.processorOptions.limit;
    this.playing = false;
    this.ending = false;
    this.played = 0;
    this.underruns = 0;
    this.sinceReport = 0;
    this.port.onmessage = (e) => {
      if (e.data === 'reset') {
        this.chunks = []; this.offset = 0; this.queued = 0; this.playing = false;
        return;
      }
      if (e.data === 'end') {          // no more sound is coming: running dry is no underrun
        this.ending = true;
        return;
      }
      this.ending = false;
      this.chunks.push(e.data);
      this.queued += e.data.length;
      // Far behind (the page was away): drop the oldest sound rather than lag for ever.
      while (this.queued > this.limit && this.chunks.length > 1) {
        this.queued -= this.chunks[0].length - this.offset;
        this.chunks.shift();
        this.offset = 0;
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.playing && this.queued >= this.prebuffer) this.playing = true;
    let i = 0;
    if (this.playing) {
      while (i < out.length && this.chunks.length) {
        const c = this.chunks[0];
        const n = Math.min(out.length - i, c.length - this.offset);
        out.set(c.subarray(this.offset, this.offset + n), i);
        i += n;
        this.offset += n;
        this.queued -= n;
        if (this.offset === c.length) { this.chunks.shift(); this.offset = 0; }
      }
      this.played += i;
      if (i < out.length) {
        if (!this.ending) this.underruns++;
        this.playing = false;
      }
    }
    out.fill(0, i);
    this.sinceReport += out.length;
    if (this.sinceReport >= sampleRate / 4) {
      this.sinceReport = 0;
      this.port.postMessage({ played: this.played, underruns: this.underruns, queued: this.queued });
    }
    return true;
  }
}

registerProcessor('dos-sound', DosSound);
