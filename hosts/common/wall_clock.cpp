// SPDX-License-Identifier: GPL-2.0-or-later
// Keeping virtual time in step with the wall clock, and what a shown picture depends on.
#include "hosts/common/wall_clock.h"

#include <algorithm>
#include <chrono>

#include "platform/host.h"

namespace hosts {

using namespace platform;
using namespace platform::host;

namespace {
constexpr uint64_t kNsPerSecond = 1'000'000'000;
}  // namespace

int64_t wallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void anchorUnlessInStep(WallAnchor& anchor, int64_t wallNs, uint64_t clock, int64_t maxLagNs) {
  // Virtual time running ahead makes the difference negative, so a lead within any non-negative
  // maxLagNs keeps the anchor.
  if (anchor.anchored && wallNs - wallOfClock(anchor, clock) <= maxLagNs) return;
  anchor = {true, wallNs, clock};
}

int64_t wallOfClock(const WallAnchor& anchor, uint64_t clock) {
  constexpr uint64_t kFarClocks = uint64_t(kTimerInputClockHz) * 86400 * 365;
  // The inner min turns a clock before the anchor into a distance of zero instead of a wrapped
  // one; the outer caps it at 365 days, which fits int64_t as nanoseconds.
  const uint64_t delta = std::min(clock - std::min(clock, anchor.clock), kFarClocks);
  return anchor.ns + int64_t(delta / kTimerInputClockHz * kNsPerSecond +
                             delta % kTimerInputClockHz * kNsPerSecond / kTimerInputClockHz);
}

uint64_t clockOfWall(const WallAnchor& anchor, int64_t ns) {
  if (ns <= anchor.ns) return anchor.clock;
  const uint64_t delta = uint64_t(ns - anchor.ns);
  // Whole seconds and the remainder are scaled apart to keep the products small: 2.5 s gives two
  // seconds of clocks plus half of one, rounded down.
  return anchor.clock + delta / kNsPerSecond * kTimerInputClockHz +
         delta % kNsPerSecond * kTimerInputClockHz / kNsPerSecond;
}

uint64_t pictureKey() {
  uint64_t key = displayHash();
  if (videoMode() != kModeVga320x200) {
    // Each part has its own bits: both phases on, column 5, row 2 give 3 + 20 + 2048 = 2071.
    const uint64_t extra = uint64_t(textBlinkOn()) | uint64_t(cursorBlinkOn()) << 1 |
                           uint64_t(cursorColumn() & 0xFF) << 2 | uint64_t(cursorRow() & 0xFF) << 10;
    // Adding one keeps the product nonzero even when extra is zero.
    key ^= (extra + 1) * 0x9E3779B97F4A7C15ull;
  }
  return key;
}

}  // namespace hosts
