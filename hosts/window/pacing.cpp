// SPDX-License-Identifier: GPL-2.0-or-later
// The window host's pacing: virtual time in step with the wall clock, sleeping in SDL_WaitEventTimeout; held while paused or while the window has lost the keyboard's focus.
#include <SDL.h>

#include <algorithm>

#include "hosts/common/fast_forward.h"
#include "hosts/common/recording.h"
#include "hosts/window/window_state.h"

namespace hosts::window {
namespace {

// The pacer's clock: the wall clock, kFastForwardRate times as fast while
// fast-forward is held, continuous where the rate changes (so the pacer's
// anchor holds across it).
int64_t paceClock() { return gSdl.fast.clockNs(hosts::wallNs()); }

// Virtual time runs ahead of the wall clock up to the next vertical refresh,
// and at the last step of virtual time before it (virtual time goes on in
// steps of a millisecond) the host sleeps until the wall clock has caught up:
// it wakes once a refresh, 70 times a second, and presents each picture within
// about a millisecond of its time. The lead allowed between refreshes (two of
// them) is only a bound.
constexpr PacingLimits kPacing{
    .maxLagNs = 50'000'000,
    .maxLeadNs = 30'000'000,
    .maxSleepNs = 20'000'000,
    .glanceIntervalNs = 2'000'000,
    .catchUpOnKey = false,
};
// At the last step before a refresh: the same, with no lead at all.
constexpr PacingLimits kBeforeRefresh = [] {
  PacingLimits limits = kPacing;
  limits.maxLeadNs = 0;
  return limits;
}();
// While the program waits for a key and nothing it shows or sounds can change
// before one comes (platform::host::quietUntil), virtual time may lead by a
// quarter of a second and the host sleeps that long: it wakes four times a
// second instead of seventy. A key from the host ends the sleep at once and
// is answered at once: the lead is dropped (the anchor moves to now), so
// nothing is shown late and nothing waits.
constexpr PacingLimits kQuietPacing{
    .maxLagNs = kPacing.maxLagNs,
    .maxLeadNs = 250'000'000,
    .maxSleepNs = 250'000'000,
    .glanceIntervalNs = kPacing.glanceIntervalNs,
    .catchUpOnKey = false,  // advance() below drops the lead on any early return
};

// SDL_WaitEventTimeout looks at the display's connection (and the
// controllers) as it begins and as it wakes: the pacing loop's own look
// around it would cost another round of system calls and find nothing.
bool sleepForEvent(int ms) {
  // The pacer's clock runs faster while fast-forward is held: its sleeps are shorter.
  ms = gSdl.fast.wallMs(ms);
  SDL_Event e;
  if (!SDL_WaitEventTimeout(&e, ms)) return false;
  const bool key = handleEvent(e);
  return pollEvents() || key;  // the others that came with it
}

void showExposed() {
  if (gSdl.needPresent) presentIfChanged();
}

constexpr PacingHooks kHooks{
    .takeEvents = pollEvents,
    .sleep = sleepForEvent,
    .feedAudio = feedSound,
    .held = stopped,
    .betweenSleeps = showExposed,
    .sleepTakesEvents = true,
};

// While stopped: no virtual time passes (so a recording of the run replays
// exactly), the speaker is silent, and the host sleeps until an event comes,
// showing the picture again when it is exposed.
void waitWhileStopped() {
  muteAudio(true);
  // A signal's end is looked for at least ten times a second.
  while (stopped() && !recording::signalled()) {
    // A message over the picture fades on while time stands still.
    SDL_Event e;
    const int messageMs = msUntilMessageChanges();
    if (SDL_WaitEventTimeout(&e, messageMs < 0 ? 100 : std::min(messageMs, 100))) handleEvent(e);
    checkMessage();
    if (gSdl.needPresent) presentIfChanged();
  }
  muteAudio(false);
  gSdl.pacer.anchor.anchored = false;  // the wall clock moved on without the machine
}

}  // namespace

bool stopped() { return gSdl.paused || (gSdl.pauseOnFocusLoss && !gSdl.focused); }

void setFastForward(bool on) {
  // The pacer's clock is the wall clock itself until the rate first changes.
  gSdl.pacer.wallClock = paceClock;
  if (!gSdl.fast.set(on, hosts::wallNs())) return;
  if (on) {
    muteAudio(true);
  } else {
    // The sound goes on from now: what the speaker did meanwhile is not played late.
    gSdl.speaker.skip(platform::host::now());
    muteAudio(false);
  }
}

void feedSound(uint64_t untilClock) {
  if (gSdl.fast.held) {
    gSdl.speaker.skip(untilClock);
    return;
  }
  feedAudio(untilClock);
}

// Keys go to the machine as they arrive; it stamps them with the virtual time
// this call returns.
uint64_t advance(uint64_t untilClock) {
  if (stopped()) waitWhileStopped();
  recording::keep();
  if (const int signal = recording::signalled()) platform::host::endRun(128 + signal);
  if (untilClock > platform::host::quietUntil()) {
    // The step after this one (the next whole virtual millisecond) would pass the refresh.
    const uint64_t nextStep = platform::host::clocksAtMs(untilClock * 1000 / platform::kTimerInputClockHz + 1);
    const bool lastBeforeRefresh = platform::host::nextRefreshClock() < nextStep;
    return gSdl.pacer.advance(untilClock, kHooks, lastBeforeRefresh ? kBeforeRefresh : kPacing);
  }
  const uint64_t reached = gSdl.pacer.advance(untilClock, kHooks, kQuietPacing);
  // Returned early, a key came (or the window stopped time, which anchors anew
  // anyway): virtual time that ran ahead is not waited out.
  const int64_t wall = gSdl.pacer.wallClock();
  if (reached < untilClock && wallOfClock(gSdl.pacer.anchor, reached) > wall) gSdl.pacer.anchor = {true, wall, reached};
  return reached;
}

}  // namespace hosts::window
