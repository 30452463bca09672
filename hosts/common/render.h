// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's display as true-colour pixels, for the hosts' windows, pages and screenshots.
#pragma once

#include <cstdint>
#include <vector>

namespace hosts::render {

// The current display as 0xAARRGGBB pixels: 320 x 200 in mode 13h (DAC colours
// scaled v * 255 / 63), 640 x 400 in text mode (8 x 16 font, blink at the
// current virtual time).
void displayRgba(std::vector<uint32_t>& pixels, int& width, int& height);

// The current display as colour indices: the mode 13h bytes as they are,
// the text screen as indices of its sixteen colours. `colours` (256 entries)
// gets each index's colour as displayRgba shows it.
void displayIndexed(std::vector<uint8_t>& indices, uint32_t* colours, int& width, int& height);

// The DAC's 256 colours as mode 13h shows them (0xAARRGGBB, as displayRgba's).
void dacColours(uint32_t* colours);

}  // namespace hosts::render
