// SPDX-License-Identifier: GPL-2.0-or-later
// Palette and true-colour PNG files through libpng.
#pragma once

#include <string>

#include "tools/assetkit/files.h"
#include "tools/assetkit/image.h"

namespace assetkit::png {

struct PalettePng {
  IndexedImage image;
  Rgb8 palette{};  // entries past the file's PLTE are black
  int paletteEntries = 0;
};

// Reads a palette PNG of any bit depth (pixels widened to one byte each);
// anything else is a failure naming the file.
PalettePng readPalette(const std::string& path);

// A PNG of any colour type: a palette PNG's indices and palette, and for
// every PNG its pixels as red, green, blue and alpha (grey widened to RGB,
// 16-bit values cut to 8, a palette's tRNS as alpha).
struct AnyPng {
  bool isPalette = false;
  PalettePng indexed;  // a palette PNG's own
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4
};
AnyPng readAny(const std::string& path);

// An 8-bit palette PNG of all 256 entries; with zeroTransparent, entry 0 is
// marked fully transparent (tRNS). Its rows are unfiltered (as libpng leaves a
// palette picture's) and deflated by libdeflate, at about half zlib's time.
Bytes encodePalette(const IndexedImage& image, const Rgb8& palette, bool zeroTransparent = false);

// An 8-bit RGB PNG; rgb holds width x height x 3 bytes. libpng chooses each
// row's filter and deflates by zlib, as for the headless outputs.
Bytes encodeRgb(int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace assetkit::png
