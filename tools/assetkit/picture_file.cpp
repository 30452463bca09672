// SPDX-License-Identifier: GPL-2.0-or-later
// Picture files: the 256-colour PCX layout the game reads (header, run-length rows, palette trailer).
#include "tools/assetkit/picture_file.h"

#include <algorithm>
#include <cstddef>

namespace assetkit::picture {
namespace {

// Translates between pixels in memory and the run-length coded picture file. A byte of 192 or more
// announces a run, its excess over 192 being the length, and the value follows; a smaller byte is
// a pixel itself. encode builds header, rows and trailer in order, while decode checks the header
// fields through readHeader before it sizes the image and fills it.
constexpr uint8_t kRunMarker = 192;
// 192 + 63 = 255, the largest count a byte can carry.
constexpr int kLongestRun = 63;
constexpr int kLargestSide = 4096;

}  // namespace

// Reads up to byte 67 without a length check, so the caller must know the file is that long;
// decode tests this first.
Header readHeader(const Bytes& file) {
  const uint8_t* h = file.data();
  return Header{h[0],         h[1],          h[2],          h[3],          get16(h + 4), get16(h + 6),
                get16(h + 8), get16(h + 10), get16(h + 12), get16(h + 14), h[65],        get16(h + 66)};
}

Bytes encode(const IndexedImage& image, const Rgb8& palette, uint16_t stride) {
  Bytes out(kHeaderBytes, 0);
  out[0] = 10;  // ZSoft
  out[1] = 5;   // version 3.0 and later: 256-colour palette trailer
  out[2] = 1;   // run-length coded
  out[3] = 8;   // bits per pixel
  // The window's last column and row are inclusive: a width of 320 is stored as 319.
  put16(&out[8], uint32_t(image.width - 1));
  put16(&out[10], uint32_t(image.height - 1));
  put16(&out[12], stride ? stride : uint32_t(image.width));
  put16(&out[14], uint32_t(image.height));
  out[65] = 1;
  put16(&out[66], uint32_t(image.width));
  put16(&out[68], 1);  // palette information: colour
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels.data() + size_t(y) * size_t(image.width);
    for (int x = 0; x < image.width;) {
      int run = 1;
      while (x + run < image.width && run < kLongestRun && row[x + run] == row[x]) ++run;
      // Five pixels of 7 become 197, 7. A lone 200 becomes 193, 200, as it would otherwise be read
      // as a run marker.
      if (run > 1 || row[x] >= kRunMarker) out.push_back(uint8_t(kRunMarker + run));
      out.push_back(row[x]);
      x += run;
    }
  }
  out.push_back(kTrailerMarker);
  out.insert(out.end(), palette.begin(), palette.end());
  return out;
}

Decoded decode(const Bytes& file, const std::string& name) {
  if (file.size() < kHeaderBytes + kTrailerBytes)
    fail(name, "too short for a picture file (" + std::to_string(file.size()) + " bytes)");
  Decoded d{readHeader(file), {}, {}};
  const Header& h = d.header;
  if (h.planes == 0 || h.bytesPerLine == 0 || h.rowCount == 0)
    fail(name, "planes, bytes per line and row count must not be 0");
  // Keeps each scan line inside its own row of the image.
  if (h.stride < h.bytesPerLine)
    fail(name,
         "stride " + std::to_string(h.stride) + " is smaller than bytes per line " + std::to_string(h.bytesPerLine));
  if (h.stride > kLargestSide || h.rowCount > kLargestSide) fail(name, "picture larger than 4096 x 4096");
  d.image = blankImage(h.stride, h.rowCount);

  // The game decodes on into the trailer when rows are missing; the kit
  // insists on complete pictures, so only the data before the trailer counts.
  const size_t end = file.size() - kTrailerBytes;
  size_t at = kHeaderBytes;
  uint32_t column = 0, plane = 0, row = 0;
  while (row < h.rowCount && at < end) {
    uint32_t count = 1;
    uint8_t value = file[at++];
    if (value >= kRunMarker) {
      // A marker whose value would lie in the trailer ends the data; missing rows are reported
      // below.
      if (at == end) break;
      count = value - kRunMarker;
      value = file[at++];
    }
    while (count > 0 && row < h.rowCount) {
      // A run is split at the line end: with 320 bytes a line, column 318 and count 5, it writes 2
      // pixels, then 3 on the next line.
      const uint32_t now = std::min(count, uint32_t(h.bytesPerLine) - column);
      std::fill_n(d.image.pixels.begin() + ptrdiff_t(row * h.stride + column), now, value);
      column += now;
      count -= now;
      if (column == h.bytesPerLine) {
        column = 0;
        // The row advances only after all planes, so each plane overwrites the one before and the
        // last stays.
        if (++plane == h.planes) {
          plane = 0;
          ++row;
        }
      }
    }
  }
  if (row < h.rowCount)
    fail(name, "pixel data ends after " + std::to_string(row) + " of " + std::to_string(h.rowCount) + " rows");
  for (size_t i = 0; i < 768; ++i) d.palette[i] = uint8_t(file[file.size() - 768 + i] >> 2);
  return d;
}

}  // namespace assetkit::picture
