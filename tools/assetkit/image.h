// SPDX-License-Identifier: GPL-2.0-or-later
// Plain records of the asset kit: a palette-indexed image and the two palette forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace assetkit {

// One byte a pixel, rows top to bottom, no padding.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline IndexedImage blankImage(int width, int height, uint8_t fill = 0) {
  return IndexedImage{width, height, std::vector<uint8_t>(size_t(width) * size_t(height), fill)};
}

// 256 entries of red, green, blue. Dac values are 0..63 (what the VGA DAC
// takes); Rgb8 values are 0..255 (what PNG and the picture trailer hold).
using Dac = std::array<uint8_t, 768>;
using Rgb8 = std::array<uint8_t, 768>;

// 6-bit to 8-bit as VGA-aware decoders widen it: v << 2 | v >> 4 (63 -> 255).
inline uint8_t widen6(uint8_t v) { return uint8_t(v << 2 | v >> 4); }

inline Rgb8 widenDac(const Dac& dac) {
  Rgb8 rgb{};
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = widen6(uint8_t(dac[i] & 63));
  return rgb;
}

inline Dac narrowRgb(const Rgb8& rgb) {
  Dac dac{};
  for (size_t i = 0; i < dac.size(); ++i) dac[i] = uint8_t(rgb[i] >> 2);
  return dac;
}

}  // namespace assetkit
