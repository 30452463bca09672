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
  const std::vector<ToneChange>& changes = toneChanges();
  const size_t dropped = toneChangesDropped();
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
    double value = 0;
    const double dt = synth.hz / kAudioSampleRateHz;
    if (synth.hz > 0 && dt < 0.5) {
      value = synth.phase < 0.5 ? 1.0 : -1.0;
      value += polyBlep(synth.phase, dt);
      value -= polyBlep(std::fmod(synth.phase + 0.5, 1.0), dt);
      synth.phase += dt;
      synth.phase -= std::floor(synth.phase);
    }
    out.push_back(int16_t(std::lround(value * kAmplitude)));
    ++synth.sampleIndex;
  }
}

}  // namespace platform::host
