// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's samples for a host's audio queue, and the account of what the queue did to them.
#include "hosts/common/speaker_feed.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace hosts {

// Renders into samples_ and returns a view of it, so the span holds only until the next take() or
// skip() refills the buffer.
std::span<const int16_t> SpeakerFeed::take(uint64_t untilClock, size_t queuedSamples) {
  samples_.clear();
  // Both positions are read before the render, which moves the synth on: first places this feed's
  // events, fromChange tells noteTones() where its changes begin.
  const uint64_t first = synth_.sampleIndex;
  const size_t fromChange = synth_.changeIndex;
  platform::host::renderSpeaker(synth_, untilClock, samples_);
  if (listTones_) noteTones(fromChange);
  if (samples_.empty()) return {};
  const Levelled levelled = levelAudio(queuedSamples, samples_, kSpeakerQueue);
  if (levelled.underrun) {
    ++account_.underruns;
    note({SpeakerEvent::Kind::kUnderrun, first, kSpeakerQueue.leadSamples});
  }
  if (levelled.droppedSpeakerSamples > 0) {
    account_.droppedSamples += levelled.droppedSpeakerSamples;
    ++account_.drops;
    note({SpeakerEvent::Kind::kDrop, first, levelled.droppedSpeakerSamples});
  }
  // When the whole feed is dropped nothing is left to queue; otherwise the samples cut come off
  // the front, and the newest stay.
  if (levelled.dropSamples >= samples_.size()) return {};
  return std::span<const int16_t>(samples_).subspan(levelled.dropSamples);
}

// The synth moves on as in take(), but the samples are neither returned nor accounted, and tone
// changes passed here are never listed.
void SpeakerFeed::skip(uint64_t untilClock) {
  samples_.clear();
  platform::host::renderSpeaker(synth_, untilClock, samples_);
}

// The changes the last render reached, each at the first sample whose clock
// (rounded down) reaches it, as the synth applies them. Changes that fell out
// of the kept history unrendered are not listed.
void SpeakerFeed::noteTones(size_t fromChange) {
  const std::vector<platform::host::ToneChange>& changes = platform::host::toneChanges();
  const size_t dropped = platform::host::toneChangesDropped();
  // Indices count from the first change ever made, while the vector starts at number dropped,
  // hence i - dropped.
  for (size_t i = std::max(fromChange, dropped); i < synth_.changeIndex && i - dropped < changes.size(); ++i) {
    const platform::host::ToneChange& change = changes[i - dropped];
    // Division rounding up: a product of exactly 5 * kTimerInputClockHz gives sample 5, one more
    // gives 6.
    const uint64_t sample = (change.clock * platform::kAudioSampleRateHz + platform::kTimerInputClockHz - 1) /
                            platform::kTimerInputClockHz;
    ++account_.tones;
    note({SpeakerEvent::Kind::kTone, sample, 0, change.hz});
  }
}

// Callers raise their counters themselves, so an event refused here is still counted.
void SpeakerFeed::note(SpeakerEvent event) {
  if (account_.events.size() < SpeakerAccount::kMaxEvents) account_.events.push_back(event);
}

std::string SpeakerAccount::text() const {
  std::string out;
  char line[128];
  std::snprintf(line, sizeof line, "# speaker log: %d Hz, %" PRIu64 " underruns, %" PRIu64 " samples dropped\n",
                platform::kAudioSampleRateHz, underruns, droppedSamples);
  out += line;
  for (const SpeakerEvent& e : events) {
    const double ms = double(e.sample) * 1000.0 / platform::kAudioSampleRateHz;
    if (e.kind == SpeakerEvent::Kind::kTone)
      std::snprintf(line, sizeof line, "tone %" PRIu64 " %.3f %.3f\n", e.sample, ms, e.hz);
    else
      std::snprintf(line, sizeof line, "%s %" PRIu64 " %.3f %" PRIu64 "\n",
                    e.kind == SpeakerEvent::Kind::kUnderrun ? "underrun" : "drop", e.sample, ms, e.samples);
    out += line;
  }
  // Each underrun, drop and tone made one note() call, so the excess over the list is what the cap
  // refused: 100003 counted with 100000 kept prints 3.
  if (const uint64_t all = underruns + drops + tones; all > events.size()) {
    std::snprintf(line, sizeof line, "# %" PRIu64 " more not listed\n", all - uint64_t(events.size()));
    out += line;
  }
  return out;
}

}  // namespace hosts
