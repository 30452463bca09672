// SPDX-License-Identifier: GPL-2.0-or-later
// Keeps a host's queue of speaker samples at its lead over the audio device, by the speaker's silences alone.
#include "hosts/common/audio_queue.h"

#include <algorithm>

namespace hosts {
namespace {

struct Run {
  size_t begin, length;
};

// The silences of the samples: runs of at least kAudioSilenceRunSamples zeros.
std::vector<Run> silences(const std::vector<int16_t>& samples) {
  std::vector<Run> runs;
  for (size_t i = 0; i < samples.size();) {
    if (samples[i] != 0) {
      ++i;
      continue;
    }
    const size_t begin = i;
    while (i < samples.size() && samples[i] == 0) ++i;
    if (i - begin >= kAudioSilenceRunSamples) runs.push_back({begin, i - begin});
  }
  return runs;
}

// Zeros put into (zeros > 0) or taken out of (zeros < 0) the speaker's
// samples, before the speaker's sample at: the map from the shaped samples
// back to the speaker's.
struct Edit {
  size_t at;
  ptrdiff_t zeros;
};

// The speaker's sample that the shaped sample shaped stands for; one inside
// zeros put in stands for the speaker's sample after them. edits ascend by at.
size_t speakerIndexOf(size_t shaped, const std::vector<Edit>& edits) {
  size_t shapedAt = 0, speakerAt = 0;
  for (const Edit& e : edits) {
    if (shaped < shapedAt + (e.at - speakerAt)) break;
    shapedAt += e.at - speakerAt;
    speakerAt = e.at;
    if (e.zeros > 0) {
      if (shaped < shapedAt + size_t(e.zeros)) return speakerAt;
      shapedAt += size_t(e.zeros);
    } else {
      speakerAt += size_t(-e.zeros);
    }
  }
  return speakerAt + (shaped - shapedAt);
}

// Takes up to excess samples out of the silences, each kept at kAudioKeptSilenceSamples.
void shortenSilences(std::vector<int16_t>& samples, size_t excess, std::vector<Edit>& edits) {
  std::vector<Run> runs = silences(samples);
  // From the back, so that the earlier runs' places stay true.
  for (auto run = runs.rbegin(); run != runs.rend() && excess > 0; ++run) {
    if (run->length <= kAudioKeptSilenceSamples) continue;
    const size_t cut = std::min(excess, run->length - kAudioKeptSilenceSamples);
    const auto at = samples.begin() + ptrdiff_t(run->begin + kAudioKeptSilenceSamples);
    samples.erase(at, at + ptrdiff_t(cut));
    edits.insert(edits.begin(), {run->begin + kAudioKeptSilenceSamples, -ptrdiff_t(cut)});
    excess -= cut;
  }
}

// Lengthens the longest silence by missing samples.
void lengthenSilence(std::vector<int16_t>& samples, size_t missing, std::vector<Edit>& edits) {
  const std::vector<Run> runs = silences(samples);
  if (runs.empty()) return;
  const Run longest = *std::max_element(runs.begin(), runs.end(),
                                        [](const Run& a, const Run& b) { return a.length < b.length; });
  samples.insert(samples.begin() + ptrdiff_t(longest.begin), missing, 0);
  edits.push_back({longest.begin, ptrdiff_t(missing)});
}

}  // namespace

Levelled levelAudio(size_t queuedSamples, std::vector<int16_t>& samples, const AudioQueueLimits& limits) {
  Levelled done;
  if (samples.empty()) return done;
  const size_t speakerSamples = samples.size();
  std::vector<Edit> edits;
  if (queuedSamples == 0) {
    // Underrun (the start, or a stall longer than the queue held): the lead back in front.
    samples.insert(samples.begin(), limits.leadSamples, 0);
    edits.push_back({0, ptrdiff_t(limits.leadSamples)});
    done.underrun = true;
  } else if (queuedSamples > limits.leadSamples + limits.slackSamples) {
    shortenSilences(samples, queuedSamples - limits.leadSamples, edits);
  } else if (queuedSamples + limits.slackSamples < limits.leadSamples) {
    lengthenSilence(samples, limits.leadSamples - queuedSamples, edits);
  }
  const size_t level = queuedSamples + samples.size();
  if (level <= limits.maxSamples) return done;
  size_t drop = std::min(samples.size(), level - limits.maxSamples);
  // A remnant of a silence too short to keep tones apart goes with the drop.
  size_t zeros = 0;
  while (drop + zeros < samples.size() && samples[drop + zeros] == 0) ++zeros;
  if (zeros < kAudioSilenceRunSamples) drop += zeros;
  done.dropSamples = drop;
  done.droppedSpeakerSamples = drop == samples.size() ? speakerSamples : speakerIndexOf(drop, edits);
  return done;
}

}  // namespace hosts
