// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's display as true-colour pixels, for the hosts' windows, pages and screenshots.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/host.h"

namespace hosts::render {

// The text screen's cells in 8 x 16 pixels: 640 x 400.
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;
constexpr int kTextWidth = platform::kTextColumns * kGlyphWidth;
constexpr int kTextHeight = platform::kTextRows * kGlyphHeight;
// Attribute bit 7 blinks the character (the VGA's default); the background then has three bits.
constexpr uint8_t kBlinkBit = 0x80;

// What the text screen's picture is drawn from, as it is now: its cells, the
// blink's phase and the cursor (its column -1 while it blinks off).
struct TextScreen {
  const uint8_t* cells = platform::host::textCells();
  bool blinkOn = platform::host::textBlinkOn();
  int cursorColumn = platform::host::cursorBlinkOn() ? platform::host::cursorColumn() : -1;
  int cursorRow = platform::host::cursorRow();
};

// The current display as 0xAARRGGBB pixels: 320 x 200 in mode 13h (DAC colours
// scaled v * 255 / 63), 640 x 400 in text mode (8 x 16 font, blink at the
// current virtual time).
void displayRgba(std::vector<uint32_t>& pixels, int& width, int& height);

// The DAC's 256 colours as mode 13h shows them (0xAARRGGBB, as displayRgba's).
void dacColours(uint32_t* colours);

// The sixteen colours of the text screen (0xAARRGGBB, as displayRgba's).
const std::array<uint32_t, 16>& textColours();

// Pixel row y (0 to 399) of the text screen as displayRgba draws it, each
// pixel as the index of its colour in textColours(): kTextWidth of them.
void textLine(int y, uint8_t* indices);

}  // namespace hosts::render
