// SPDX-License-Identifier: GPL-2.0-or-later
// Keeps a host's queue of speaker samples at its lead over the audio device, by the speaker's silences alone.
//
// A device never plays at exactly the rate the machine makes sound: its clock
// drifts from the wall clock, a stalled host lets it drain, and some drivers
// (SDL's disk writer among them) run a few percent slow. The queue's level
// then strays from its lead. Dropping or padding samples anywhere would cut
// tones (a click, a lost beep) or split them (a gap), so the level is mended
// only where nobody hears it: inside the speaker's silences, which are
// shortened when the queue runs long and lengthened when it runs short. Only
// a queue past its hard limit (the speaker sounding without a pause while the
// device plays slow) loses samples, the oldest first, so the sound never lags
// the picture by more than that limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hosts {

struct AudioQueueLimits {
  size_t leadSamples;   // what the queue keeps in front of the device
  size_t slackSamples;  // how far the level may stray from the lead before it is mended
  size_t maxSamples;    // the most it may hold
};

// A silence this long (samples of exactly 0) is no part of a tone: a tone's
// wave crosses zero in a sample or two.
inline constexpr size_t kAudioSilenceRunSamples = 8;
// What mending leaves of each silence, so that tones stay apart.
inline constexpr size_t kAudioKeptSilenceSamples = 48;

// What levelling did to one feed, told in the speaker's own samples so a
// listener's account can be kept exactly (SpeakerFeed's log).
struct Levelled {
  // Of the shaped samples, how many from the front are to be dropped because
  // the queue would pass its limit. A drop never leaves a silence too short
  // to part two tones at its cut: it takes such a remnant with it.
  size_t dropSamples = 0;
  // How many of the speaker's own samples (before shaping) that drop held:
  // the speaker's stream from the feed's first sample up to there is never heard.
  size_t droppedSpeakerSamples = 0;
  // Nothing was queued: the device ran dry (or never had any), and the lead
  // went back in front of the new samples as silence.
  bool underrun = false;
};

// Shapes the speaker's new samples before they are queued behind the
// queuedSamples the device has not yet taken. The level that is kept is the
// queue's before each feed: so the queue always holds at least the lead less
// the slack, and a stall of the host shorter than that costs no gap. After an
// underrun (nothing queued) the lead is put back in front of the new samples
// as silence; a level beyond the lead by more than the slack shortens their
// silences, one short of it lengthens their longest silence. Only zeros are
// put in or taken out, and only inside silences (or in front after an
// underrun), so the speaker's sound keeps its order and its length.
Levelled levelAudio(size_t queuedSamples, std::vector<int16_t>& samples, const AudioQueueLimits& limits);

}  // namespace hosts
