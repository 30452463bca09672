// SPDX-License-Identifier: GPL-2.0-or-later
// Fast-forward's clock: the wall clock at one rate or the other, continuous where the rate changes.
#include "hosts/common/fast_forward.h"

namespace hosts {

int64_t FastForward::clockNs(int64_t wallNs) const {
  return baseNs + (wallNs - wallBaseNs) * (held ? kFastForwardRate : 1);
}

bool FastForward::set(bool on, int64_t wallNs) {
  if (on == held) return false;
  baseNs = clockNs(wallNs);
  wallBaseNs = wallNs;
  held = on;
  return true;
}

int FastForward::wallMs(int ms) const {
  if (!held) return ms;
  return int((ms + kFastForwardRate - 1) / kFastForwardRate);
}

PacingLimits FastForward::limits(const PacingLimits& wall) const {
  if (!held) return wall;
  PacingLimits fast = wall;
  fast.maxLagNs *= kFastForwardRate;
  fast.maxLeadNs *= kFastForwardRate;
  fast.maxSleepNs *= kFastForwardRate;
  fast.glanceIntervalNs *= kFastForwardRate;
  return fast;
}

}  // namespace hosts
