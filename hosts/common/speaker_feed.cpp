// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's samples for a host's audio queue.
#include "hosts/common/speaker_feed.h"

namespace hosts {

// The span points into samples_, so it holds only until the next take or skip.
std::span<const int16_t> SpeakerFeed::take(uint64_t untilClock, size_t queuedSamples) {
  samples_.clear();
  platform::host::renderSpeaker(synth_, untilClock, samples_);
  if (samples_.empty()) return {};
  const size_t first = levelAudio(queuedSamples, samples_, kSpeakerQueue);
  // subspan is undefined for an offset past the end; a piece levelled away whole gives an empty
  // span.
  if (first >= samples_.size()) return {};
  return std::span<const int16_t>(samples_).subspan(first);
}

void SpeakerFeed::skip(uint64_t untilClock) {
  samples_.clear();
  platform::host::renderSpeaker(synth_, untilClock, samples_);
}

}  // namespace hosts
