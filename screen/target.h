// SPDX-License-Identifier: GPL-2.0-or-later
// The first pixel of the current DrawTarget, for the drawing operations of the screen library and the asset readers.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "screen/screen.h"

namespace screen {

// Until a block is selected the DrawTarget is the screen, but the address of
// the screen exists only once the machine does, after the program's static
// records are set up: an empty address stands for it until first use.
inline uint8_t* targetPixels() {
  if (DrawTarget.pixels == nullptr) DrawTarget.pixels = platform::graphicsWindow();
  return DrawTarget.pixels;
}

}  // namespace screen
