// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the speaker's feed of a host's queue: the samples of each feed are the virtual time since the last, with or without a device.
#include "hosts/common/speaker_feed.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/machine.h"

namespace hosts {
namespace {

constexpr uint64_t clocksOfMs(uint64_t ms) { return ms * platform::kTimerInputClockHz / 1000; }
constexpr size_t samplesOfMs(uint64_t ms) { return size_t(ms * platform::kAudioSampleRateHz / 1000); }

// A feed with the queue at its lead holds the virtual time since the last
// feed, as a host feeds at each refresh (about 14 ms); a queue that would
// pass its limit loses the oldest of the new samples.
TEST(SpeakerFeed, EachFeedHoldsTheTimeSinceTheLast) {
  SpeakerFeed feed;
  const size_t atLead = kSpeakerQueue.leadSamples;
  EXPECT_NEAR(double(feed.take(clocksOfMs(20), atLead).size()), double(samplesOfMs(20)), 2.0);
  EXPECT_NEAR(double(feed.take(clocksOfMs(50), atLead).size()), double(samplesOfMs(30)), 2.0);
  EXPECT_TRUE(feed.take(clocksOfMs(50), atLead).empty()) << "no time went by";
  EXPECT_EQ(feed.take(clocksOfMs(250), atLead).size(), kSpeakerQueue.maxSamples - atLead);
}

// Without a device (the page before a key allowed sound) the synth keeps up:
// the first feed once there is a device holds what came since, not the
// backlog of the whole wait.
TEST(SpeakerFeed, SkippedTimeIsNotQueuedLater) {
  SpeakerFeed feed;
  feed.skip(clocksOfMs(5000));
  const size_t atLead = kSpeakerQueue.leadSamples;
  EXPECT_NEAR(double(feed.take(clocksOfMs(5020), atLead).size()), double(samplesOfMs(20)), 2.0);
}

// An empty queue (the start, or the device drained in a stall) gets the lead
// back in front of the new samples.
TEST(SpeakerFeed, UnderrunPutsTheLeadBack) {
  SpeakerFeed feed;
  const size_t taken = feed.take(clocksOfMs(20), 0).size();
  EXPECT_GE(taken, kSpeakerQueue.leadSamples);
  EXPECT_LE(taken, kSpeakerQueue.leadSamples + samplesOfMs(20) + 2);
}

}  // namespace
}  // namespace hosts
