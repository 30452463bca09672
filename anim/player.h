// SPDX-License-Identifier: GPL-2.0-or-later
// The animation player: plays an FLI file full-screen in mode 13h, from extended memory or the file.
#pragma once

#include <cstdint>

#include "screen/screen.h"

namespace anim {

using screen::CountedString;

// Plays "h1.rvd", the closing animation of the game.
void playClosingAnimation();
// Plays the named FLI file once; returns in 80 x 25 text mode. Its own failed
// checks end the program (exit code 0) after one line of text.
void playAnimation(const CountedString& name);

// Applies chunkCount chunks of one frame body to the screen and the DAC.
// Reads only inside [body, body + bodySize): a chunk that would run past the
// body stops the decoding of the frame. Its dense line-delta chunks take the
// run's processor path (screen::vectorPath()); every path draws the same.
void decodeFrame(const uint8_t* body, uint32_t bodySize, uint16_t chunkCount);

}  // namespace anim
