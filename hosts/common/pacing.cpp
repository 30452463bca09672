// SPDX-License-Identifier: GPL-2.0-or-later
// The advance loop of the hosts with a wall clock.
#include "hosts/common/pacing.h"

#include <algorithm>

#include "platform/host.h"

namespace hosts {

uint64_t Pacer::advance(uint64_t untilClock, const PacingHooks& hooks, const PacingLimits& limits) {
  const uint64_t startClock = platform::host::now();
  int64_t wall = wallClock();
  anchorUnlessInStep(anchor, wall, startClock, limits.maxLagNs);
  if (untilClock <= startClock) return startClock;
  auto reachedAt = [&](int64_t ns) { return std::clamp(clockOfWall(anchor, ns), startClock, untilClock); };
  const int64_t target = wallOfClock(anchor, untilClock);
  if (target <= wall + limits.maxLeadNs) {
    // Not far enough ahead to sleep: a glance at the events now and then.
    if (wall - lastGlanceNs >= limits.glanceIntervalNs) {
      if (hooks.yield) hooks.yield();
      lastGlanceNs = wallClock();
      if (hooks.takeEvents()) return reachedAt(lastGlanceNs);
    }
    return untilClock;
  }
  for (;;) {
    const bool key = !hooks.sleepTakesEvents && hooks.takeEvents();
    wall = wallClock();
    lastGlanceNs = wall;
    const uint64_t reached = reachedAt(wall);
    hooks.feedAudio(reached);
    if (key) {
      if (limits.catchUpOnKey && wallOfClock(anchor, startClock) > wall) anchor = {true, wall, startClock};
      return reached;
    }
    if (hooks.held && hooks.held()) return reached;  // the next advance waits
    if (wall >= target) return untilClock;
    if (hooks.betweenSleeps) hooks.betweenSleeps();
    const int64_t sleepNs = std::min(target - wall, limits.maxSleepNs);
    // Round up so the wait does not end a fraction of a millisecond early and spin.
    if (hooks.sleep(int((sleepNs + 999'999) / 1'000'000))) {
      const uint64_t at = reachedAt(wallClock());
      hooks.feedAudio(at);
      return at;
    }
  }
}

}  // namespace hosts
