// SPDX-License-Identifier: GPL-2.0-or-later
// The keys a host has told the machine are down, so that every release it sends matches a press.
#pragma once

#include <vector>

#include "platform/host.h"

namespace hosts {

class HeldKeys {
 public:
  // Tells the machine of a key; false when there was nothing to tell (a
  // release whose press went to another window or page).
  bool send(platform::host::PhysicalKey key, bool down);
  // Keys held when the host loses the keyboard would never come up: releases
  // them, the last pressed first. True when any was held.
  bool releaseAll();

 private:
  std::vector<platform::host::PhysicalKey> down_;  // as the machine was told
};

}  // namespace hosts
