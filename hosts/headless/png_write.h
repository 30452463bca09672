// SPDX-License-Identifier: GPL-2.0-or-later
// Writing PNG files through libpng: the one encoder of the headless outputs, the window's screenshots and the asset kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pngwrite {

enum class Pixels { Palette, Rgb, Rgba };  // one index, three or four bytes a pixel

// Deflates a picture's image data (every row after its filter byte) into one
// zlib stream; empty when it cannot.
using Deflater = std::vector<uint8_t> (*)(const uint8_t* data, size_t size);

struct Picture {
  int width = 0;
  int height = 0;
  Pixels kind = Pixels::Palette;
  const uint8_t* pixels = nullptr;  // rows top to bottom
  size_t rowBytes = 0;
  const uint8_t* palette = nullptr;  // with Palette: 256 entries of red, green, blue
  bool zeroTransparent = false;      // with Palette: entry 0 fully transparent (tRNS)
  bool srgb = false;                 // an sRGB chunk, perceptual intent
  // With a deflater, the rows are written unfiltered and the deflater makes the
  // image data (one IDAT chunk); without one, libpng's zlib at its defaults
  // (and its filter choice: none for palette pictures, per row for the others).
  Deflater deflater = nullptr;
  // Instead of pixels: each row made when the encoder needs it, into `row`
  // (rowBytes of it), top to bottom, so that a large picture made only to be
  // written (a text screen's 1 MB) needs no buffer of its own.
  void (*makeRow)(int y, uint8_t* row, const void* context) = nullptr;
  const void* rowContext = nullptr;
};

// Pictures of packed rows: RGB pixels, or indices into a 256-entry RGB palette.
inline Picture rgbPicture(int width, int height, const uint8_t* rgb) {
  return {width, height, Pixels::Rgb, rgb, size_t(width) * 3, nullptr, false, false, nullptr};
}
inline Picture palettePicture(int width, int height, const uint8_t* indices, const uint8_t* palette) {
  return {width, height, Pixels::Palette, indices, size_t(width), palette, false, false, nullptr};
}

// The file's bytes; empty, with the reason in *error when given, when libpng fails.
std::vector<uint8_t> encode(const Picture& picture, std::string* error = nullptr);
// Encodes the picture into the file; false, with the reason in *error, when it fails.
bool writeFile(const std::string& path, const Picture& picture, std::string* error = nullptr);

}  // namespace pngwrite
