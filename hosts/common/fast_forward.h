// SPDX-License-Identifier: GPL-2.0-or-later
// Fast-forward: while its key is held, the pacer's clock runs several times as fast as the wall clock, continuous where the rate changes.
#pragma once

#include <cstdint>

#include "hosts/common/pacing.h"

namespace hosts {

// How much faster than the wall clock virtual time may run while fast-forward is held.
inline constexpr int64_t kFastForwardRate = 8;

// The pacer's clock of a host with fast-forward (Pacer::wallClock reads it):
// the wall clock, kFastForwardRate times as fast while held. Where the rate
// changes it goes on from where it stood, so the pacer's anchor holds across.
struct FastForward {
  bool held = false;
  int64_t baseNs = 0;      // the pacer's clock when the rate last changed
  int64_t wallBaseNs = 0;  // and the wall clock then

  // The pacer's clock at a moment of the wall clock.
  int64_t clockNs(int64_t wallNs) const;
  // Held or let go at a moment of the wall clock; false when it was so already.
  bool set(bool on, int64_t wallNs);
  // A sleep of ms on the pacer's clock, in milliseconds of the wall clock (at least 1).
  int wallMs(int ms) const;
  // The pacing limits on the pacer's clock that are the same spans of the wall clock.
  PacingLimits limits(const PacingLimits& wall) const;
};

}  // namespace hosts
