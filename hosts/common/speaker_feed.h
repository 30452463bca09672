// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's samples for a host's audio queue: rendered as virtual time goes and levelled against what the queue holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hosts/common/audio_queue.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace hosts {

// The queue both hosts keep: 40 ms in front of the device, mended when its
// level strays by 15 ms, and never more than 120 ms.
inline constexpr AudioQueueLimits kSpeakerQueue{platform::kAudioSampleRateHz * 40 / 1000,
                                                platform::kAudioSampleRateHz * 15 / 1000,
                                                platform::kAudioSampleRateHz * 120 / 1000};

class SpeakerFeed {
 public:
  // The samples from the last feed up to untilClock, shaped for a queue that
  // holds queuedSamples not yet played (levelAudio): the ones to queue.
  std::span<const int16_t> take(uint64_t untilClock, size_t queuedSamples);
  // Without a device (no sound yet) the synth only keeps up with virtual time.
  void skip(uint64_t untilClock);

 private:
  platform::host::SpeakerSynth synth_;
  std::vector<int16_t> samples_;  // one feed, reused
};

}  // namespace hosts
