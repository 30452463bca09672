// SPDX-License-Identifier: GPL-2.0-or-later
// Keeping virtual time in step with the wall clock, and what a shown picture depends on: shared by the window and page hosts.
#pragma once

#include <cstdint>

namespace hosts {

// Nanoseconds of the host's monotonic clock.
int64_t wallNs();

// Virtual time `clock` happened at wall time `ns`.
struct WallAnchor {
  bool anchored = false;
  int64_t ns = 0;
  uint64_t clock = 0;
};

// Anchors at (wallNs, clock) when not yet anchored, or when virtual time has
// fallen more than maxLagNs behind the wall clock (a stalled host re-anchors
// instead of racing to catch up).
void anchorUnlessInStep(WallAnchor& anchor, int64_t wallNs, uint64_t clock, int64_t maxLagNs);
// The wall moment of a virtual time at or after the anchor; saturates far in the future.
int64_t wallOfClock(const WallAnchor& anchor, uint64_t clock);
// The virtual time of a wall moment; the anchor's own for moments before it.
uint64_t clockOfWall(const WallAnchor& anchor, int64_t ns);

// What the shown picture depends on: the display hash, and in text mode the
// blink phases and the cursor, which the hash does not cover.
uint64_t pictureKey();

}  // namespace hosts
