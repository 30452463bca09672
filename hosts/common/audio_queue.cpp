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

// Takes up to excess samples out of the silences, each kept at kAudioKeptSilenceSamples.
void shortenSilences(std::vector<int16_t>& samples, size_t excess) {
  std::vector<Run> runs = silences(samples);
  // From the back, so that the earlier runs' places stay true.
  for (auto run = runs.rbegin(); run != runs.rend() && excess > 0; ++run) {
    if (run->length <= kAudioKeptSilenceSamples) continue;
    const size_t cut = std::min(excess, run->length - kAudioKeptSilenceSamples);
    const auto at = samples.begin() + ptrdiff_t(run->begin + kAudioKeptSilenceSamples);
    samples.erase(at, at + ptrdiff_t(cut));
    excess -= cut;
  }
}

// Lengthens the longest silence by missing samples.
void lengthenSilence(std::vector<int16_t>& samples, size_t missing) {
  const std::vector<Run> runs = silences(samples);
  if (runs.empty()) return;
  const Run longest = *std::max_element(runs.begin(), runs.end(),
                                        [](const Run& a, const Run& b) { return a.length < b.length; });
  samples.insert(samples.begin() + ptrdiff_t(longest.begin), missing, 0);
}

}  // namespace

size_t levelAudio(size_t queuedSamples, std::vector<int16_t>& samples, const AudioQueueLimits& limits) {
  if (samples.empty()) return 0;
  if (queuedSamples == 0) {
    // Underrun (the start, or a stall longer than the queue held): the lead back in front.
    samples.insert(samples.begin(), limits.leadSamples, 0);
  } else if (queuedSamples > limits.leadSamples + limits.slackSamples) {
    shortenSilences(samples, queuedSamples - limits.leadSamples);
  } else if (queuedSamples + limits.slackSamples < limits.leadSamples) {
    lengthenSilence(samples, limits.leadSamples - queuedSamples);
  }
  const size_t level = queuedSamples + samples.size();
  if (level <= limits.maxSamples) return 0;
  return std::min(samples.size(), level - limits.maxSamples);
}

}  // namespace hosts
