// SPDX-License-Identifier: GPL-2.0-or-later
// The first pixel of the current DrawTarget, for the drawing operations of the screen library and the asset readers.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "screen/screen.h"

namespace screen {

// Until a block is selected the DrawTarget is the screen, but the address of
// the screen exists only once the machine does, after the program's static
// records are set up: an empty address stands for it until first use. This
// one only reads: a writer takes one of the two below.
inline uint8_t* targetPixelsToRead() {
  if (DrawTarget.pixels == nullptr) DrawTarget.pixels = platform::graphicsWindow();
  return DrawTarget.pixels;
}

// Tells the blocks (blocks.cpp) that columns [left, right) of rows [top,
// bottom) of the target are about to be written, so that a later putBlock of
// the block a target was filled from puts those back.
void noteTargetWritten(int32_t left, int32_t top, int32_t right, int32_t bottom);

// The first pixel, for a writer that does not say where it writes: the whole target counts as written.
inline uint8_t* targetPixels() {
  noteTargetWritten(0, 0, DrawTarget.width, DrawTarget.height);
  return targetPixelsToRead();
}

// The first pixel, for a writer of columns [left, right) of rows [top, bottom) only.
inline uint8_t* targetPixelsFor(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  noteTargetWritten(left, top, right, bottom);
  return targetPixelsToRead();
}

}  // namespace screen
