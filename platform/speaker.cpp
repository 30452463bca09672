// SPDX-License-Identifier: GPL-2.0-or-later
// Sound of the PC speaker: a band-limited square wave (PolyBLEP) following the tone history.
#include <algorithm>
#include <cmath>

#include "platform/internal.h"

namespace platform::host {
namespace {

// A moderate volume: a quarter of full scale.
constexpr double kAmplitude = 0.25 * 32767.0;

// PolyBLEP correction of a unit step at phase 0, for a phase increment dt.
double polyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

}  // namespace

void renderSpeaker(SpeakerSynth& synth, uint64_t untilClock, std::vector<int16_t>& out) {
  renderSpeaker(synth, untilClock, toneChanges(), toneChangesDropped(), out);
}

void renderSpeaker(SpeakerSynth& synth, uint64_t untilClock, const std::vector<ToneChange>& changes, size_t dropped,
                   std::vector<int16_t>& out) {
  // A synth that fell more than the kept history behind goes on from the oldest kept change.
  synth.changeIndex = std::max(synth.changeIndex, dropped);
  for (;;) {
    // The clock of the next sample, rounded down.
    const uint64_t sampleClock = synth.sampleIndex * kTimerInputClockHz / kAudioSampleRateHz;
    if (sampleClock >= untilClock) return;
    while (synth.changeIndex - dropped < changes.size() && changes[synth.changeIndex - dropped].clock <= sampleClock) {
      const double hz = changes[synth.changeIndex++ - dropped].hz;
      if (synth.hz == 0) synth.phase = 0;
      synth.hz = hz;
    }
    const double dt = synth.hz / kAudioSampleRateHz;
    if (!(synth.hz > 0 && dt < 0.5)) {
      // Silence up to the next change or the end: every sample before the
      // first whose clock reaches it, as the loop would give them one by one.
      uint64_t limit = untilClock;
      if (synth.changeIndex - dropped < changes.size())
        limit = std::min(limit, changes[synth.changeIndex - dropped].clock);
      const uint64_t end = (limit * kAudioSampleRateHz + kTimerInputClockHz - 1) / kTimerInputClockHz;
      out.resize(out.size() + (end - synth.sampleIndex), 0);
      synth.sampleIndex = end;
      continue;
    }
    double value = synth.phase < 0.5 ? 1.0 : -1.0;
    value += polyBlep(synth.phase, dt);
    // The phase half a period on, kept in [0, 1): exact, as fmod(phase + 0.5, 1.0) is.
    const double halfOn = synth.phase + 0.5;
    value -= polyBlep(halfOn >= 1.0 ? halfOn - 1.0 : halfOn, dt);
    synth.phase += dt;
    // Below 1.5, so taking off its whole part is taking off 1 at most (exactly).
    if (synth.phase >= 1.0) synth.phase -= 1.0;
    out.push_back(int16_t(std::lround(value * kAmplitude)));
    ++synth.sampleIndex;
  }
}

}  // namespace platform::host
