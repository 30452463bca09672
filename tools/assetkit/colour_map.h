// SPDX-License-Identifier: GPL-2.0-or-later
// PNG pictures of any colour form mapped onto a palette: exactly where a colour is in it, else to the nearest entry.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "tools/assetkit/image.h"
#include "tools/assetkit/png_io.h"

namespace assetkit::colours {

struct Mapped {
  IndexedImage image;
  size_t inexactColours = 0;  // distinct colours given another entry than their own: the nearest one
  double largestError = 0;    // the RGB distance of the worst of them
  uint32_t worstColour = 0;   // 0xRRGGBB
  int worstEntry = 0;
};

// Each pixel of the PNG as an entry of palette. A colour that is an entry's
// takes that entry (a palette PNG's own index where its entry there is the
// same colour, else the lowest such entry); any other colour takes the entry
// nearest to it by RGB distance. With transparentZero (sprites), entry 0 is
// transparency: pixels of alpha below 128, and a palette PNG's index 0, take
// it, and no other pixel does. No colour is looked up among the entries of
// avoid (the signal colours the game keeps for itself); a palette PNG's own
// index may still be one of them.
Mapped toPalette(const png::AnyPng& png, const Rgb8& palette, bool transparentZero, const std::bitset<256>& avoid = {});

// One line on a mapping that was not exact ("" when it was): how many colours, the largest error.
std::string inexactLine(const Mapped& m);

// "#rrggbb".
std::string hexColour(uint32_t rgb);

}  // namespace assetkit::colours
