// SPDX-License-Identifier: GPL-2.0-or-later
// The keys a host has told the machine are down.
#include "hosts/common/held_keys.h"

#include <algorithm>

namespace hosts {

bool HeldKeys::send(platform::host::PhysicalKey key, bool down) {
  auto it = std::find(down_.begin(), down_.end(), key);
  if (down) {
    if (it == down_.end()) down_.push_back(key);
  } else {
    if (it == down_.end()) return false;
    down_.erase(it);
  }
  platform::host::keyEvent(key, down);
  return true;
}

bool HeldKeys::releaseAll() {
  const bool any = !down_.empty();
  while (!down_.empty()) send(down_.back(), false);
  return any;
}

}  // namespace hosts
