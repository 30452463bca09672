// SPDX-License-Identifier: GPL-2.0-or-later
// The game's keyboard reads through the BIOS keyboard service, interrupt 16h.
#include <cstdint>

#include "game/game.h"
#include "platform/pc.h"
#include "platform/program_image.h"

namespace game {

uint8_t LastKey = 0;
const platform::LoadTimeValues kLoadTimeValues{LastKey};

namespace {

constexpr uint8_t kKeyboardInterrupt = platform::kKeyboardBiosVector;
constexpr uint8_t kWaitAndTakeKey = 0x00;
constexpr uint8_t kTestForKey = 0x01;

}  // namespace

void readKey() {
  platform::Regs r;
  r.setAh(kWaitAndTakeKey);
  platform::interrupt(kKeyboardInterrupt, r);
  LastKey = r.al() != 0 ? r.al() : r.ah();
}

bool keystrokeWaiting() {
  platform::Regs r;
  r.setAh(kTestForKey);
  platform::interrupt(kKeyboardInterrupt, r);
  return !r.zero;
}

}  // namespace game
