// SPDX-License-Identifier: GPL-2.0-or-later
// The window host's sound: the speaker's samples queued to a 48 kHz mono SDL audio device, kept at the queue's lead.
#include <SDL.h>

#include <cstdint>
#include <cstdio>

#include "hosts/common/wall_clock.h"
#include "hosts/window/desktop.h"
#include "hosts/window/window_state.h"
#include "platform/file_io.h"
#include "session/settings.h"

namespace hosts::window {
namespace {

// Audio: the device's buffer (10 ms); the queue's lead, slack and limit are hosts::kSpeakerQueue.
constexpr int kAudioDeviceSamples = platform::kAudioSampleRateHz / 100;
// At the end, the queue is played out for at most this long before the device closes.
constexpr int64_t kAudioDrainMaxNs = 200'000'000;
// At the start, the machine waits at most this long for the device to take its first buffer.
constexpr int64_t kAudioStartMaxNs = 1'000'000'000;

// Sleeps sleepMs at a time while `waiting` holds, for at most maxNs of the
// wall clock: on a busy machine a sleep lasts longer than asked, so counting
// sleeps would stretch the bound.
template <typename Waiting>
void waitWhile(Waiting waiting, int64_t maxNs, uint32_t sleepMs) {
  const int64_t untilNs = hosts::wallNs() + maxNs;
  while (waiting() && hosts::wallNs() < untilNs) SDL_Delay(sleepMs);
}

}  // namespace

// With the speaker on (BORVIK_SPEAKER), and without the audio library's noise (desktop::openAudio).
void openAudio() {
  if (!session::settings().speaker) return;
  SDL_AudioSpec want{};
  want.freq = platform::kAudioSampleRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kAudioDeviceSamples;
  gSdl.audio = desktop::openAudio(want);
  if (!gSdl.audio) return;
  // The log tells what was heard against this run's own speaker.
  gSdl.speaker.listTones(!session::settings().audioLog.empty());
  // The queue's lead goes in as silence before the machine starts, and the
  // machine starts once the device has taken its first buffer of it: a device
  // whose thread is slow to begin on a busy machine neither finds the first
  // tone's samples waiting past the lead nor makes the first feed's level a
  // guess. A device that never asks (within the bound) delays no program.
  const std::vector<int16_t> lead(kSpeakerQueue.leadSamples, 0);
  const uint32_t leadBytes = uint32_t(lead.size() * sizeof(int16_t));
  SDL_QueueAudio(gSdl.audio, lead.data(), leadBytes);
  SDL_PauseAudioDevice(gSdl.audio, 0);
  waitWhile([&] { return SDL_GetQueuedAudioSize(gSdl.audio) >= leadBytes; }, kAudioStartMaxNs, 1);
}

// Queues the speaker's samples up to the clock, at the queue's lead over the
// device (hosts::levelAudio: the level is mended in the speaker's silences,
// so no tone is cut or parted for it). The device is locked from the look at
// its level to the queueing, so that its thread cannot take a buffer in
// between: a queue found holding samples is never padded with silence by the
// device before the new ones, and every gap in the sound is an underrun the
// account holds.
void feedAudio(uint64_t untilClock) {
  if (!gSdl.audio) return;
  SDL_LockAudioDevice(gSdl.audio);
  const size_t queued = SDL_GetQueuedAudioSize(gSdl.audio) / sizeof(int16_t);
  std::span<const int16_t> samples = gSdl.speaker.take(untilClock, queued);
  const int volume = gSdl.muted ? 0 : gSdl.volume;
  if (volume != desktop::kOwnVolume && !samples.empty()) {
    gSdl.louder.assign(samples.begin(), samples.end());
    desktop::applyVolume(gSdl.louder, volume);
    samples = gSdl.louder;
  }
  if (!samples.empty()) SDL_QueueAudio(gSdl.audio, samples.data(), uint32_t(samples.size() * sizeof(int16_t)));
  SDL_UnlockAudioDevice(gSdl.audio);
}

void muteAudio(bool muted) {
  if (!gSdl.audio) return;
  SDL_PauseAudioDevice(gSdl.audio, muted ? 1 : 0);
  if (muted) SDL_ClearQueuedAudio(gSdl.audio);
}

// What the speaker said up to the program's end is played out before the
// device closes (the queue holds about the lead).
void closeAudio() {
  if (!gSdl.audio) return;
  feedAudio(platform::host::now());
  waitWhile([] { return SDL_GetQueuedAudioSize(gSdl.audio) > 0; }, kAudioDrainMaxNs, 5);
  SDL_CloseAudioDevice(gSdl.audio);
  gSdl.audio = 0;
  std::string why;
  if (const std::string& log = session::settings().audioLog;
      !log.empty() && !platform::fileio::writeFile(log, gSdl.speaker.account().text(), why))
    std::fprintf(stderr, "cannot write the audio log %s: %s\n", log.c_str(), why.c_str());
}

}  // namespace hosts::window
