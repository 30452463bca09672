// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's audio thread: plays the page's queue of 48 kHz samples, reports how far it got, and eases into silence where the queue runs dry.
//
// Messages in: {samples: Float32Array} to queue, {clear: true} to drop the
// queue at once (the page went away or the sound was turned off). Messages
// out: {played, at} every few render quanta while there is sound (samples
// played since the last clear, and the context time of that count), and
// {audibleAt} with the context time of the first audible sample after a
// silence, for the latency measurement.
'use strict';

// One second of samples.
const CAPACITY = 48000;
// Render quanta (128 frames, 2.7 ms each) between reports of the count played.
const REPORT_QUANTA = 4;
// Where the queue runs dry mid-tone, the last level fades to zero with this
// factor a sample (about 1 ms), so an underrun does not click.
const FADE_PER_SAMPLE = 0.98;
// Below this the faded level is silence.
const SILENT_LEVEL = 1e-4;
// Zero samples in a row (1 ms) that count as a silence: a tone's own zero
// crossings are shorter.
const SILENCE_SAMPLES = 48;

class SpeakerProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(CAPACITY);
    this.head = 0;
    this.count = 0;
    this.played = 0;
    this.level = 0;  // the last sample sent, for the fade
    this.quanta = 0;
    this.silent = true;
    this.zeros = 0;
    this.port.onmessage = (e) => {
      if (e.data.clear) {
        this.head = this.count = this.played = 0;
        this.silent = true;
        return;
      }
      const samples = e.data.samples;
      for (let i = 0; i < samples.length && this.count < CAPACITY; ++i, ++this.count)
        this.ring[(this.head + this.count) % CAPACITY] = samples[i];
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let firstAudible = -1;
    for (let i = 0; i < out.length; ++i) {
      if (this.count > 0) {
        const v = this.ring[this.head];
        this.head = (this.head + 1) % CAPACITY;
        --this.count;
        ++this.played;
        if (v !== 0) {
          if (this.silent && firstAudible < 0) firstAudible = i;
          this.silent = false;
          this.zeros = 0;
        } else if (++this.zeros >= SILENCE_SAMPLES) {
          this.silent = true;
        }
        this.level = v;
      } else {
        this.level = Math.abs(this.level) < SILENT_LEVEL ? 0 : this.level * FADE_PER_SAMPLE;
        this.silent = true;
      }
      out[i] = this.level;
    }
    if (firstAudible >= 0) this.port.postMessage({audibleAt: currentTime + firstAudible / sampleRate});
    if (++this.quanta >= REPORT_QUANTA) {
      this.quanta = 0;
      this.port.postMessage({played: this.played, at: currentTime + out.length / sampleRate});
    }
    return true;
  }
}

registerProcessor('borvik-speaker', SpeakerProcessor);
