// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's samples for a host's audio queue: rendered as virtual time goes, levelled against what the queue holds, and accounted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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

// Where what a listener hears differs from the speaker by more than the
// length of its silences. Places are the speaker's samples: sample i sounds
// at virtual time i / kAudioSampleRateHz seconds, from the program's start.
struct SpeakerEvent {
  enum class Kind { kUnderrun, kDrop, kTone };
  Kind kind;
  uint64_t sample;   // underrun: the first sample queued after it; drop: the first sample dropped;
                     // tone: the first sample of the new tone
  uint64_t samples;  // underrun: the silence put back in front of it (the lead); drop: how many
  double hz = 0;     // tone: its frequency, 0 for silence
};

// What a host's feed did to the speaker over a run (rewinds included).
struct SpeakerAccount {
  // The device ran dry: before the sample it says, the device played silence
  // of its own (its length is the device's to know), then the lead.
  uint64_t underruns = 0;
  // Samples of the speaker never queued because the queue was at its limit.
  uint64_t droppedSamples = 0;
  uint64_t drops = 0;  // the feeds that dropped them
  // Each of them in order; past kMaxEvents only counted. With the tones
  // listed (listTones), each change of the speaker's tone among them, at the
  // sample where it sounds: what a listener compares the sound with is then
  // this run's own speaker, whatever another run of the same keys did.
  std::vector<SpeakerEvent> events;
  uint64_t tones = 0;  // the changes of tone listed
  static constexpr size_t kMaxEvents = 100000;

  // The account as text, for a debug file beside the audio:
  //   # speaker log: <rate> Hz, <underruns> underruns, <dropped> samples dropped
  //   underrun <sample> <virtual ms> <lead samples>
  //   drop <sample> <virtual ms> <samples>
  //   tone <sample> <virtual ms> <hz, 0 for silence>
  std::string text() const;
};

class SpeakerFeed {
 public:
  // The samples from the last feed up to untilClock, shaped for a queue that
  // holds queuedSamples not yet played (levelAudio): the ones to queue.
  std::span<const int16_t> take(uint64_t untilClock, size_t queuedSamples);
  // Without a device (no sound yet) the synth only keeps up with virtual time.
  void skip(uint64_t untilClock);
  // The program restarted (a rewind): the speaker starts again from virtual
  // time 0; the account goes on.
  void restart() { synth_ = {}; }
  // The account lists the tone changes the feeds render too (a debug log's).
  void listTones(bool on) { listTones_ = on; }

  const SpeakerAccount& account() const { return account_; }

 private:
  void note(SpeakerEvent event);
  void noteTones(size_t fromChange);

  platform::host::SpeakerSynth synth_;
  std::vector<int16_t> samples_;  // one feed, reused
  SpeakerAccount account_;
  bool listTones_ = false;
};

}  // namespace hosts
