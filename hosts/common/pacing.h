// SPDX-License-Identifier: GPL-2.0-or-later
// The advance loop of the hosts with a wall clock: virtual time goes on as the wall clock does, the host sleeping while it runs ahead.
#pragma once

#include <cstdint>

#include "hosts/common/wall_clock.h"

namespace hosts {

// What the loop asks of its host.
struct PacingHooks {
  // Handles the host's waiting events; true when a key went to the machine.
  bool (*takeEvents)();
  // Sleeps up to ms milliseconds, a host event ending it early; true when a
  // key went to the machine meanwhile.
  bool (*sleep)(int ms);
  // The speaker's samples up to a clock go to the device.
  void (*feedAudio)(uint64_t clock);
  // Optional: lets the host's own loop run before a glance at the events (the page's browser).
  void (*yield)() = nullptr;
  // Optional: true when the host holds virtual time now (the window lost the focus).
  bool (*held)() = nullptr;
  // Optional: work between sleeps (the window shows an exposed picture again).
  void (*betweenSleeps)() = nullptr;
  // The sleep itself takes the events waiting when it begins and when it ends
  // (the window's SDL_WaitEventTimeout): the loop does not look before it.
  bool sleepTakesEvents = false;
};

struct PacingLimits {
  // Virtual time more than this far behind the wall clock is re-anchored rather than raced.
  int64_t maxLagNs;
  // Virtual time may run this far ahead of the wall clock before the host sleeps.
  int64_t maxLeadNs;
  // A sleep lasts at most this long (the audio queue is fed at each wake).
  int64_t maxSleepNs;
  // Without sleeping, the host's events are looked at this often.
  int64_t glanceIntervalNs;
  // A key that comes while virtual time runs ahead of the wall clock is
  // answered at once: the anchor moves to now instead of the lead being waited out.
  bool catchUpOnKey;
};

struct Pacer {
  WallAnchor anchor;  // virtual time in step with the wall clock
  int64_t lastGlanceNs = 0;
  int64_t (*wallClock)() = wallNs;  // the host's monotonic clock, in nanoseconds (a test's own)

  // The host's advance: virtual time is to go on to untilClock. Returns
  // untilClock once the wall clock is near enough, or earlier, at the virtual
  // time reached, when a key went to the machine (which stamps it then).
  uint64_t advance(uint64_t untilClock, const PacingHooks& hooks, const PacingLimits& limits);
};

}  // namespace hosts
