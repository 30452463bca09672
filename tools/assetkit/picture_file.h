// SPDX-License-Identifier: GPL-2.0-or-later
// Picture files: the 256-colour PCX layout the game reads (header, run-length rows, palette trailer).
#pragma once

#include <cstdint>
#include <string>

#include "tools/assetkit/files.h"
#include "tools/assetkit/image.h"

namespace assetkit::picture {

inline constexpr size_t kHeaderBytes = 128;
inline constexpr size_t kTrailerBytes = 769;  // marker 12 and 256 x 3 colour bytes
inline constexpr uint8_t kTrailerMarker = 12;

// The header fields the game uses, and the standard ones the kit writes.
struct Header {
  uint8_t manufacturer, version, encoding, bitsPerPixel;
  uint16_t xMin, yMin, xMax, yMax;
  uint16_t stride;        // offset 12: distance between the starts of two target rows
  uint16_t rowCount;      // offset 14: picture rows decoded
  uint8_t planes;         // offset 65: scan lines a row
  uint16_t bytesPerLine;  // offset 66: bytes of one scan line
};

Header readHeader(const Bytes& file);

// Header, rows coded one scan line at a time (runs of at most 63, never across
// a line end; single bytes of 192 or more as runs of one), the trailer with
// the palette's 8-bit values. stride 0 means the image width.
Bytes encode(const IndexedImage& image, const Rgb8& palette, uint16_t stride = 0);

struct Decoded {
  Header header;
  IndexedImage image;  // stride x rowCount; bytes past bytesPerLine in a row stay 0
  Dac palette;         // the trailer's values shifted right by 2, as the game loads them
};

// Decodes by the game's rules: every scan line is written from column 0 of
// its row, runs go on across line ends, decoding stops after the last row.
// Fails, naming the file, on a file shorter than header and trailer, on
// header values the game cannot draw, and on data that ends before the last
// row (the game would then decode the trailer as pixels).
Decoded decode(const Bytes& file, const std::string& name);

}  // namespace assetkit::picture
