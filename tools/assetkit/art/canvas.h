// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing on palette-indexed images: shapes, ordered-dither shading, console-font text, outlines.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/assetkit/art/palette.h"
#include "tools/assetkit/image.h"

namespace art {

using assetkit::IndexedImage;

// Integer points; all drawing is clipped to the image.
struct Point {
  int x, y;
};

void put(IndexedImage& img, int x, int y, uint8_t colour);
uint8_t get(const IndexedImage& img, int x, int y);                             // 0 outside
void rect(IndexedImage& img, int x0, int y0, int x1, int y1, uint8_t colour);   // x1, y1 excluded
void frame(IndexedImage& img, int x0, int y0, int x1, int y1, uint8_t colour);  // the border of rect
void disc(IndexedImage& img, int cx, int cy, int r, uint8_t colour);
void ellipse(IndexedImage& img, int cx, int cy, int rx, int ry, uint8_t colour);
void line(IndexedImage& img, int x0, int y0, int x1, int y1, uint8_t colour);
void thickLine(IndexedImage& img, int x0, int y0, int x1, int y1, int radius, uint8_t colour);
void polygon(IndexedImage& img, const std::vector<Point>& points, uint8_t colour);

// The 8 x 8 ordered-dither threshold at a pixel, 0..255.
int ditherThreshold(int x, int y);

// The ramp entry for a level in 1/256 steps of the ramp, dithered at (x, y).
inline uint8_t shadeAt(Ramp ramp, int x, int y, int level256) {
  return ramp.at((level256 + ditherThreshold(x, y)) >> 8);
}

// Fills [x0, x1) x [y0, y1) with levelAt(x, y) (1/256 ramp steps), dithered.
template <class LevelAt>
void shade(IndexedImage& img, int x0, int y0, int x1, int y1, Ramp ramp, LevelAt levelAt) {
  for (int y = y0 < 0 ? 0 : y0; y < y1 && y < img.height; ++y)
    for (int x = x0 < 0 ? 0 : x0; x < x1 && x < img.width; ++x) put(img, x, y, shadeAt(ramp, x, y, levelAt(x, y)));
}

// A vertical gradient from level `top` to level `bottom` (1/256 steps).
void verticalGradient(IndexedImage& img, int x0, int y0, int x1, int y1, Ramp ramp, int top, int bottom);

// Text in the console font (CP866), 8 x 16 or 8 x 8 glyphs, each pixel scaled
// to scale x scale. Returns the width drawn.
enum class Font : uint8_t { Tall, Short };
int text(IndexedImage& img, int x, int y, std::string_view s, uint8_t colour, int scale = 1, Font font = Font::Tall);
int textWidth(std::string_view s, int scale = 1);
// Text with a one-pixel (times scale) shadow down and right.
void shadowText(IndexedImage& img, int x, int y, std::string_view s, uint8_t colour, uint8_t shadow, int scale = 1,
                Font font = Font::Tall);
// Centred on column cx.
void centredText(IndexedImage& img, int cx, int y, std::string_view s, uint8_t colour, uint8_t shadow, int scale = 1);
// Large title letters: the glyphs scaled, filled with a ramp from top to
// bottom and ringed with an outline colour.
void titleText(IndexedImage& img, int cx, int y, std::string_view s, int scale, Ramp ramp, int topLevel,
               int bottomLevel, uint8_t outline);

// Rings every opaque pixel with `colour` where a transparent (0) neighbour lies.
void outline(IndexedImage& img, uint8_t colour);
IndexedImage mirrored(const IndexedImage& img);

// A fixed-seed generator (xorshift32): the same numbers on every machine.
struct Random {
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int below(int n) { return int(next() % uint32_t(n)); }
};

}  // namespace art
