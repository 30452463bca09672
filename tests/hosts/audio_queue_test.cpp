// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the speaker's audio queue against a model of a device that plays at its own rate: no tone is cut or split.
#include "hosts/common/audio_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace hosts {
namespace {

constexpr size_t kRateHz = 48000;
constexpr size_t samplesOfMs(double ms) { return size_t(ms * kRateHz / 1000); }

// The window host's queue: a 10 ms device buffer, a 40 ms lead, 15 ms slack, 120 ms at most.
constexpr size_t kDeviceBlockSamples = samplesOfMs(10);
constexpr AudioQueueLimits kLimits{samplesOfMs(40), samplesOfMs(15), samplesOfMs(120)};
// The host feeds the queue at each refresh (70 a second).
constexpr size_t kFeedSamples = kRateHz / 70;
// A stall longer than this re-anchors virtual time instead of racing to catch up.
constexpr size_t kMaxLagSamples = samplesOfMs(50);

// The speaker over ten virtual seconds, as the game sounds: a long tone, the
// blips of a walk (3 ms on, 11 ms off), a tone of 430 ms, silences. A tone is
// a 500 Hz square wave that never touches zero.
std::vector<int16_t> speaker() {
  std::vector<int16_t> s;
  auto tone = [&](double ms) {
    for (size_t i = 0, n = samplesOfMs(ms); i < n; ++i) s.push_back((i / 48) % 2 ? -3000 : 3000);
  };
  auto silence = [&](double ms) { s.insert(s.end(), samplesOfMs(ms), 0); };
  tone(300);
  silence(1500);
  for (int i = 0; i < 60; ++i) tone(3), silence(11);
  tone(430);
  for (int i = 0; i < 60; ++i) tone(3), silence(11);
  silence(700);
  tone(430);
  for (int i = 0; i < 120; ++i) tone(3), silence(11);
  silence(2000);
  return s;
}

// The tones of a sound: its runs of sound between silences of kAudioSilenceRunSamples or more.
std::vector<std::vector<int16_t>> tones(const std::vector<int16_t>& sound) {
  std::vector<std::vector<int16_t>> found;
  size_t zeros = kAudioSilenceRunSamples;
  for (int16_t v : sound) {
    if (v == 0) {
      ++zeros;
      continue;
    }
    if (zeros >= kAudioSilenceRunSamples) found.emplace_back();
    found.back().push_back(v);
    zeros = 0;
  }
  return found;
}

struct Played {
  std::vector<int16_t> sound;  // what the device played
  size_t maxQueued = 0;        // the queue's level at its highest, after the start
  size_t longestGap = 0;       // the longest run of silence the device made up itself
  // What levelAudio told of each feed, in the speaker's samples: the feeds
  // that came after an underrun, and the speaker's samples dropped.
  std::vector<size_t> underrunsAt;
  std::vector<std::pair<size_t, size_t>> drops;  // first sample, how many
};

// Plays the speaker through a device that takes a block every block/rate of
// wall time (rate 1: exactly in time), with the host stalled for stallSamples
// from atSample of wall time. The host renders the speaker up to its virtual
// time at each refresh, in step with the wall clock.
Played play(const std::vector<int16_t>& speaker, double deviceRate, size_t atSample = 0, size_t stallSamples = 0) {
  Played out;
  std::deque<int16_t> queue;
  size_t rendered = 0;  // virtual time, in samples
  size_t behind = 0;    // wall time the machine lost to re-anchoring
  double nextBlock = 0;
  size_t gap = 0;
  bool sounding = false;  // the device has played a queued sample
  for (size_t wall = 0; rendered < speaker.size(); ++wall) {
    const bool stalled = wall >= atSample && wall < atSample + stallSamples;
    if (stallSamples && wall == atSample + stallSamples && stallSamples > kMaxLagSamples) behind += stallSamples;
    if (!stalled && wall % kFeedSamples == 0) {
      const size_t until = std::min(speaker.size(), wall - behind);
      std::vector<int16_t> samples(speaker.begin() + ptrdiff_t(rendered), speaker.begin() + ptrdiff_t(until));
      const size_t from = rendered;
      rendered = until;
      const Levelled levelled = levelAudio(queue.size(), samples, kLimits);
      if (levelled.underrun) out.underrunsAt.push_back(from);
      if (levelled.droppedSpeakerSamples) out.drops.emplace_back(from, levelled.droppedSpeakerSamples);
      queue.insert(queue.end(), samples.begin() + ptrdiff_t(levelled.dropSamples), samples.end());
      if (wall > samplesOfMs(500)) out.maxQueued = std::max(out.maxQueued, queue.size());
    }
    if (double(wall) >= nextBlock) {
      nextBlock += double(kDeviceBlockSamples) / deviceRate;
      for (size_t i = 0; i < kDeviceBlockSamples; ++i) {
        if (queue.empty()) {
          out.sound.push_back(0);
          gap += sounding;
          continue;
        }
        sounding = true;
        out.sound.push_back(queue.front());
        queue.pop_front();
        out.longestGap = std::max(out.longestGap, gap);
        gap = 0;
      }
    }
  }
  out.sound.insert(out.sound.end(), queue.begin(), queue.end());  // the device plays out the rest
  return out;
}

// Whatever the device's pace, every tone comes whole and in order, and the
// queue stays near its lead: a slow device (SDL's disk writer runs about 5 %
// slow) shortens the silences, a fast one lengthens them.
TEST(AudioQueue, EveryToneComesWholeAtAnyDevicePace) {
  const std::vector<int16_t> sound = speaker();
  const auto expected = tones(sound);
  for (double rate : {1.0, 0.95, 0.9, 1.001, 1.05}) {
    const Played played = play(sound, rate);
    const auto heard = tones(played.sound);
    EXPECT_EQ(heard.size(), expected.size()) << "device at " << rate << " of its rate";
    EXPECT_TRUE(heard == expected) << "device at " << rate << " of its rate: a tone was cut or changed";
    // Past the start, the level mends at the next silence: the 430 ms tones leave it
    // at most 10 % of their length above the lead (a device 10 % slow).
    EXPECT_LE(played.maxQueued, kLimits.leadSamples + kLimits.slackSamples + kFeedSamples + samplesOfMs(43))
        << "device at " << rate;
  }
}

// A stall shorter than the lead less the slack costs nothing; a longer one
// parts the tone it falls in once, by no more than the stall less that (and a
// device block), and loses no sample.
TEST(AudioQueue, AStallCostsNoGapBeyondTheLead) {
  const std::vector<int16_t> sound = speaker();
  const auto expected = tones(sound);
  // Inside the first 430 ms tone.
  const size_t inTone = samplesOfMs(2700);
  const struct {
    double stallMs;
    size_t splits;
  } kCases[] = {{10, 0}, {25, 0}, {100, 1}, {250, 1}};
  for (const auto& c : kCases) {
    const Played played = play(sound, 1.0, inTone, samplesOfMs(c.stallMs));
    const auto heard = tones(played.sound);
    EXPECT_EQ(heard.size(), expected.size() + c.splits) << c.stallMs << " ms stall";
    std::vector<int16_t> all, allHeard;
    for (const auto& t : expected) all.insert(all.end(), t.begin(), t.end());
    for (const auto& t : heard) allHeard.insert(allHeard.end(), t.begin(), t.end());
    EXPECT_TRUE(allHeard == all) << c.stallMs << " ms stall: samples lost or changed";
    const double gapMs = double(played.longestGap) * 1000 / kRateHz;
    const double promisedMs = double(kLimits.leadSamples - kLimits.slackSamples) * 1000 / kRateHz;
    EXPECT_LE(gapMs, std::max(0.0, c.stallMs - promisedMs) + 10) << c.stallMs << " ms stall";
  }
}

// The queue's limit holds when the speaker never pauses and the device is slow:
// the oldest samples go, so the sound lags the picture by no more than the limit.
TEST(AudioQueue, WithoutSilenceTheLimitHolds) {
  std::vector<int16_t> tone(samplesOfMs(5000));
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 48) % 2 ? -3000 : 3000;
  const Played played = play(tone, 0.9);
  EXPECT_LE(played.maxQueued, kLimits.maxSamples);
  EXPECT_LT(played.sound.size(), tone.size() + kLimits.leadSamples);
}

// The account of a run tells exactly how what the device played differs from
// the speaker beyond its silences' lengths: the speaker's sound with the
// dropped samples taken out and a silence at each underrun is, tone by tone
// and sample by sample, what was heard. At any pace, through stalls short
// and long, and at the limit, with tones that cross the feeds' edges.
TEST(AudioQueue, TheAccountTellsExactlyWhereTheSoundDiffers) {
  const std::vector<int16_t> game = speaker();
  std::vector<int16_t> endless(samplesOfMs(5000));
  for (size_t i = 0; i < endless.size(); ++i) endless[i] = (i / 48) % 2 ? -3000 : 3000;
  // Tones of 20 ms, 0.1 ms apart (too little to part them) and 2 ms apart
  // in turn: the silences are shortened and still the queue passes its limit,
  // so drops cut feeds whose silences were shortened, and cut beside silences.
  std::vector<int16_t> close;
  for (int k = 0; k < 400; ++k) {
    for (size_t i = 0; i < samplesOfMs(20); ++i) close.push_back((i / 24) % 2 ? -2000 : 2000);
    close.insert(close.end(), k % 2 ? 5 : samplesOfMs(2), 0);
  }
  const struct {
    const char* name;
    const std::vector<int16_t>& sound;
    double rate;
    double stallAtMs, stallMs;
  } kCases[] = {
      {"the game at pace", game, 1.0, 0, 0},
      {"the game, slow device", game, 0.9, 0, 0},
      {"the game, fast device", game, 1.05, 0, 0},
      {"a 100 ms stall in a tone", game, 1.0, 2700, 100},
      {"a 250 ms stall in a tone", game, 1.0, 2700, 250},
      {"a stall at the start", game, 1.0, 5, 80},
      {"no silence, slow device", endless, 0.9, 0, 0},
      {"no silence, a stall", endless, 0.95, 1000, 300},
      {"tones a hair apart, slow", close, 0.85, 0, 0},
      {"tones a hair apart, a stall", close, 0.9, 700, 200},
  };
  for (const auto& c : kCases) {
    const Played played = play(c.sound, c.rate, samplesOfMs(c.stallAtMs), samplesOfMs(c.stallMs));
    // The expected sound: a silence (of the length that counts as one) at
    // each underrun, the drops left out.
    std::vector<int16_t> expected;
    size_t nextUnderrun = 0, nextDrop = 0;
    for (size_t i = 0; i < c.sound.size();) {
      if (nextUnderrun < played.underrunsAt.size() && played.underrunsAt[nextUnderrun] == i) {
        expected.insert(expected.end(), kAudioSilenceRunSamples, 0);
        ++nextUnderrun;
      }
      if (nextDrop < played.drops.size() && played.drops[nextDrop].first == i) {
        i += played.drops[nextDrop++].second;
        continue;
      }
      expected.push_back(c.sound[i++]);
    }
    EXPECT_EQ(nextUnderrun, played.underrunsAt.size()) << c.name;
    EXPECT_EQ(nextDrop, played.drops.size()) << c.name;
    EXPECT_TRUE(tones(played.sound) == tones(expected))
        << c.name << ": " << tones(played.sound).size() << " heard, " << tones(expected).size() << " from the account";
  }
}

}  // namespace
}  // namespace hosts
