// SPDX-License-Identifier: GPL-2.0-or-later
// Short messages over the picture: which one is shown, how opaque it is as it fades, and their texts.
#include "hosts/common/messages.h"

#include <cstdio>
#include <limits>

namespace hosts {

// Holds one message at a time and works out its fade from the time passed in, with no timer of its
// own. A new message replaces the old one and restarts its age, and opacity and nextChangeNs both
// derive from that start, so all three need the same clock.
void Messages::show(std::string message, int64_t nowNs) {
  text = std::move(message);
  shownNs = nowNs;
  any = true;
}

int Messages::opacity(int64_t nowNs) const {
  if (!enabled || !any) return 0;
  const int64_t age = nowNs - shownNs;
  if (age < kMessageShownNs) return 255;
  const int64_t fading = age - kMessageShownNs;
  if (fading >= kMessageFadeNs) return 0;
  // The division rounds down, so the first step begins as soon as the fade does. With 4 steps the
  // opacities would be 204, 153, 102 and 51, then 0.
  const int64_t step = fading * kMessageFadeSteps / kMessageFadeNs + 1;  // 1 .. steps
  return int(255 * (kMessageFadeSteps - step + 1) / (kMessageFadeSteps + 1));
}

int64_t Messages::nextChangeNs(int64_t nowNs) const {
  // Nothing visible means no change to wait for, hence the largest time.
  if (opacity(nowNs) == 0) return std::numeric_limits<int64_t>::max();
  const int64_t age = nowNs - shownNs;
  if (age < kMessageShownNs) return shownNs + kMessageShownNs;
  // Must match the step in opacity, since the end of this step is the moment the opacity next
  // drops.
  const int64_t step = (age - kMessageShownNs) * kMessageFadeSteps / kMessageFadeNs + 1;
  return shownNs + kMessageShownNs + step * kMessageFadeNs / kMessageFadeSteps;
}

std::string stateNotSavedMessage(const std::string& why) { return "state not saved: " + why; }

std::string stateNotLoadedMessage(const std::string& why) { return "no state loaded: " + why; }

std::string volumeMessage(int volume, bool muted) {
  return muted ? "muted" : "volume " + std::to_string(volume) + " %";
}

std::string rewoundMessage(uint64_t virtualMs) {
  // Part seconds are cut off: 125900 ms reads "2:05".
  const uint64_t seconds = virtualMs / 1000;
  char text[48];
  std::snprintf(text, sizeof text, "rewound to %llu:%02llu", (unsigned long long)(seconds / 60),
                (unsigned long long)(seconds % 60));
  return text;
}

}  // namespace hosts
