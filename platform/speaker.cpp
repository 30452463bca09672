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

// The first sample whose clock, rounded down, reaches a clock.
uint64_t firstSampleAt(uint64_t clock) {
  return (clock * kAudioSampleRateHz + kTimerInputClockHz - 1) / kTimerInputClockHz;
}

// std::lround inline: the whole part, and one more away from zero from a half
// on. Exact: a double's fraction is a double, and the subtraction gives it.
long roundHalfAway(double x) {
  const long whole = long(x);
  const double fraction = x - double(whole);
  return whole + (fraction >= 0.5) - (fraction <= -0.5);
}

}  // namespace

void renderSpeaker(SpeakerSynth& synth, uint64_t untilClock, std::vector<int16_t>& out) {
  renderSpeaker(synth, untilClock, toneChanges(), toneChangesDropped(), out);
}

void renderSpeaker(SpeakerSynth& synth, uint64_t untilClock, const std::vector<ToneChange>& changes, size_t dropped,
                   std::vector<int16_t>& out) {
  // A synth that fell more than the kept history behind goes on from the oldest kept change.
  synth.changeIndex = std::max(synth.changeIndex, dropped);
  // Sample i sounds at clock i * kTimerInputClockHz / kAudioSampleRateHz,
  // rounded down, and the first that reaches clock c is firstSampleAt(c): the
  // samples before untilClock, each after the changes that reached it.
  const uint64_t end = firstSampleAt(untilClock);
  if (synth.sampleIndex >= end) return;
  size_t at = out.size();
  // Zeros, which silences keep: value-initialised, which GCC makes one memset
  // at every level (resize(n, 0) stored them one at a time at -O2).
  out.resize(at + (end - synth.sampleIndex));
  while (synth.sampleIndex < end) {
    const uint64_t sampleClock = synth.sampleIndex * kTimerInputClockHz / kAudioSampleRateHz;
    while (synth.changeIndex - dropped < changes.size() && changes[synth.changeIndex - dropped].clock <= sampleClock) {
      const double hz = changes[synth.changeIndex++ - dropped].hz;
      if (synth.hz == 0) synth.phase = 0;
      synth.hz = hz;
    }
    // Up to the next change or the end.
    uint64_t until = end;
    if (synth.changeIndex - dropped < changes.size())
      until = std::min(until, firstSampleAt(changes[synth.changeIndex - dropped].clock));
    const double dt = synth.hz / kAudioSampleRateHz;
    if (!(synth.hz > 0 && dt < 0.5)) {
      at += until - synth.sampleIndex;  // silence
      synth.sampleIndex = until;
      continue;
    }
    double phase = synth.phase;
    int16_t* to = out.data() + at;
    // Away from both edges neither correction applies (each is 0.0, and
    // x + 0.0 - 0.0 is x): the sample is the square's level, rounded once here.
    const double edgeFrom = 1.0 - dt;
    const int16_t high = int16_t(roundHalfAway(1.0 * kAmplitude)), low = int16_t(roundHalfAway(-1.0 * kAmplitude));
    for (uint64_t i = synth.sampleIndex; i < until; ++i) {
      // The phase half a period on, kept in [0, 1): exact, as fmod(phase + 0.5, 1.0) is.
      const double halfOn = phase + 0.5;
      const double half = halfOn >= 1.0 ? halfOn - 1.0 : halfOn;
      int16_t sample;
      if ((phase >= dt) & (phase <= edgeFrom) & (half >= dt) & (half <= edgeFrom)) {
        sample = phase < 0.5 ? high : low;
      } else {
        double value = phase < 0.5 ? 1.0 : -1.0;
        value += polyBlep(phase, dt);
        value -= polyBlep(half, dt);
        sample = int16_t(roundHalfAway(value * kAmplitude));
      }
      *to++ = sample;
      phase += dt;
      // Below 1.5, so taking off its whole part is taking off 1 at most (exactly).
      if (phase >= 1.0) phase -= 1.0;
    }
    synth.phase = phase;
    at += until - synth.sampleIndex;
    synth.sampleIndex = until;
  }
}

}  // namespace platform::host
