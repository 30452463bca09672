// SPDX-License-Identifier: GPL-2.0-or-later
// Short messages over the picture (screenshot saved, volume, paused...): what the player's actions did, shown by the window and the page, never part of the machine's picture.
#pragma once

#include <cstdint>
#include <string>

namespace hosts {

// A message stands this long, then fades out in a few steps.
inline constexpr int64_t kMessageShownNs = 2'000'000'000;
inline constexpr int64_t kMessageFadeNs = 500'000'000;
inline constexpr int kMessageFadeSteps = 5;

// The message of the moment: a newer one takes the older one's place.
struct Messages {
  bool enabled = true;  // [window] messages
  std::string text;
  int64_t shownNs = 0;  // when it was shown
  bool any = false;

  void show(std::string message, int64_t nowNs);
  // Its opacity now, 0 (gone) to 255; it changes only at the fade's steps.
  int opacity(int64_t nowNs) const;
  // When its look changes next (a fade step, or its end); INT64_MAX when none is shown.
  int64_t nextChangeNs(int64_t nowNs) const;
};

// The texts of the messages, the same in every host.
inline constexpr const char* kPausedMessage = "paused";
inline constexpr const char* kFastForwardMessage = "fast-forward";
inline constexpr const char* kStateSavedMessage = "state saved";
inline constexpr const char* kStateLoadedMessage = "state loaded";
inline constexpr const char* kNoStateSavedMessage = "no state saved";
std::string stateNotSavedMessage(const std::string& why);
std::string stateNotLoadedMessage(const std::string& why);
std::string volumeMessage(int volume, bool muted);
// "rewound to m:ss": the virtual time gone back to.
std::string rewoundMessage(uint64_t virtualMs);

}  // namespace hosts
