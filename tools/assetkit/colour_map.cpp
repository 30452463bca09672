// SPDX-License-Identifier: GPL-2.0-or-later
// PNG pictures of any colour form mapped onto a palette: exactly where a colour is in it, else to the nearest entry.
#include "tools/assetkit/colour_map.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace assetkit::colours {
namespace {

// Turns RGBA pixels into palette indices in stages: transparency is settled first, then a palette
// PNG's own index is kept if its colour agrees, and what remains goes to a linear search whose
// answers are cached by colour. The distance the search reports also feeds the error figures in
// Mapped, which inexactLine later words as a sentence. Between these steps a colour travels as a
// packed 0xRRGGBB value.
uint32_t rgbOf(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

struct Palette {
  const Rgb8& rgb;
  int first;  // the lowest entry a pixel may take
  const std::bitset<256>& avoid;
  uint32_t at(int i) const { return rgbOf(&rgb[size_t(3 * i)]); }

  // The entry of exactly that colour, or the nearest; the distance.
  int nearest(uint32_t colour, double& distance) const {
    int best = -1;
    long bestSquared = -1;
    for (int i = first; i < 256; ++i) {
      if (avoid[size_t(i)]) continue;
      const long dr = long(colour >> 16) - rgb[size_t(3 * i)];
      const long dg = long(colour >> 8 & 0xFF) - rgb[size_t(3 * i + 1)];
      const long db = long(colour & 0xFF) - rgb[size_t(3 * i + 2)];
      // Squares order the entries just as distances do, so the root waits until the end: 0xFF0000
      // against 0xFC0000 gives 9 here and a distance of 3.
      const long squared = dr * dr + dg * dg + db * db;
      // The negative start lets the first entry considered win at any distance; the strict
      // comparison then keeps the lowest index among equals.
      if (bestSquared < 0 || squared < bestSquared) {
        best = i;
        bestSquared = squared;
        if (squared == 0) break;
      }
    }
    distance = std::sqrt(double(bestSquared));
    return best < 0 ? first : best;
  }
};

}  // namespace

std::string hexColour(uint32_t rgb) {
  char text[8];
  // The mask holds the number to six digits, so with the # and the terminating zero it exactly
  // fills the eight bytes.
  std::snprintf(text, sizeof text, "#%06x", unsigned(rgb & 0xFFFFFF));
  return text;
}

Mapped toPalette(const png::AnyPng& png, const Rgb8& palette, bool transparentZero, const std::bitset<256>& avoid) {
  Mapped m;
  m.image = blankImage(png.width, png.height);
  const Palette target{palette, transparentZero ? 1 : 0, avoid};
  // A colour is searched for once and then reused, which is why inexactColours counts colours and
  // not pixels.
  std::unordered_map<uint32_t, uint8_t> chosen;
  for (size_t i = 0; i < m.image.pixels.size(); ++i) {
    const uint8_t* p = &png.rgba[4 * i];
    if (transparentZero && (p[3] < 128 || (png.isPalette && png.indexed.image.pixels[i] == 0))) {
      m.image.pixels[i] = 0;
      continue;
    }
    const uint32_t colour = rgbOf(p);
    // A palette PNG's index stays where its entry is the target's same entry.
    if (png.isPalette) {
      const uint8_t own = png.indexed.image.pixels[i];
      if (own >= target.first && target.at(own) == colour) {
        // This index stays out of chosen, because pixels of one colour may carry different indices
        // and each keeps its own.
        m.image.pixels[i] = own;
        continue;
      }
    }
    auto found = chosen.find(colour);
    if (found == chosen.end()) {
      double distance = 0;
      const int entry = target.nearest(colour, distance);
      if (distance > 0) {
        ++m.inexactColours;
        if (distance > m.largestError) {
          m.largestError = distance;
          m.worstColour = colour;
          m.worstEntry = entry;
        }
      }
      found = chosen.emplace(colour, uint8_t(entry)).first;
    }
    m.image.pixels[i] = found->second;
  }
  return m;
}

std::string inexactLine(const Mapped& m) {
  if (m.inexactColours == 0) return {};
  char error[32];
  std::snprintf(error, sizeof error, "%.1f", m.largestError);
  return std::to_string(m.inexactColours) + " colour" + (m.inexactColours == 1 ? " is" : "s are") +
         " not in the set's palette and took the nearest entry; the largest error is " + error + " (RGB distance), " +
         hexColour(m.worstColour) + " as entry " + std::to_string(m.worstEntry);
}

}  // namespace assetkit::colours
