// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing on palette-indexed images: shapes, ordered-dither shading, console-font text, outlines.
#include "tools/assetkit/art/canvas.h"

#include <algorithm>
#include <cstdlib>

#include "platform/host.h"  // the console fonts

namespace art {

// Writes colour indices straight into an image's pixel array and cuts off what falls outside, so
// callers may place shapes partly or wholly beyond an edge. The clipping sits in the bounds test
// of put and the loop limits of rect, and the other shapes and the text draw through these two.
// Reads through get give 0 beyond the edge, so the outline code can test neighbours at the border
// without special cases.
void put(IndexedImage& img, int x, int y, uint8_t colour) {
  if (x >= 0 && y >= 0 && x < img.width && y < img.height)
    img.pixels[size_t(y) * size_t(img.width) + size_t(x)] = colour;
}

uint8_t get(const IndexedImage& img, int x, int y) {
  return x >= 0 && y >= 0 && x < img.width && y < img.height ? img.at(x, y) : 0;
}

void rect(IndexedImage& img, int x0, int y0, int x1, int y1, uint8_t colour) {
  for (int y = std::max(y0, 0); y < std::min(y1, img.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, img.width); ++x)
      img.pixels[size_t(y) * size_t(img.width) + size_t(x)] = colour;
}

void frame(IndexedImage& img, int x0, int y0, int x1, int y1, uint8_t colour) {
  rect(img, x0, y0, x1, y0 + 1, colour);
  rect(img, x0, y1 - 1, x1, y1, colour);
  rect(img, x0, y0, x0 + 1, y1, colour);
  rect(img, x1 - 1, y0, x1, y1, colour);
}

void disc(IndexedImage& img, int cx, int cy, int r, uint8_t colour) { ellipse(img, cx, cy, r, r, colour); }

void ellipse(IndexedImage& img, int cx, int cy, int rx, int ry, uint8_t colour) {
  // A radius of 0 still marks one pixel; thickLine with radius 0 depends on this to draw a thin
  // line.
  if (rx <= 0 || ry <= 0) {
    put(img, cx, cy, colour);
    return;
  }
  // 64 bits, because the product of the two squares outgrows an int: radii of 300 give 8.1e9.
  const long long rx2 = (long long)rx * rx, ry2 = (long long)ry * ry;
  // The ellipse equation multiplied out to avoid division, with a little slack to round flat ends.
  // For rx 2, ry 1 the limit is 4 + 5/4 = 5, so (1, 1) with 1 + 4 = 5 is still inside and the top
  // row is three pixels wide.
  for (int dy = -ry; dy <= ry; ++dy)
    for (int dx = -rx; dx <= rx; ++dx)
      if (dx * dx * ry2 + dy * dy * rx2 <= rx2 * ry2 + (rx2 + ry2) / 4) put(img, cx + dx, cy + dy, colour);
}

void line(IndexedImage& img, int x0, int y0, int x1, int y1, uint8_t colour) {
  // Bresenham's method with dy held negative, so one error term serves all directions. Both end
  // points are drawn.
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    put(img, x0, y0, colour);
    if (x0 == x1 && y0 == y1) return;
    // Taken once before both tests, since the first changes err; a diagonal step needs both to
    // pass. From (0, 0) to (3, 1) the pixels are (0, 0), (1, 0), (2, 1), (3, 1).
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void thickLine(IndexedImage& img, int x0, int y0, int x1, int y1, int radius, uint8_t colour) {
  // One disc per pixel of the longer axis leaves no gaps. With equal end points steps is 0, and
  // the divisions below are skipped.
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int i = 0; i <= steps; ++i) {
    const int x = steps ? x0 + (x1 - x0) * i / steps : x0;
    const int y = steps ? y0 + (y1 - y0) * i / steps : y0;
    disc(img, x, y, radius, colour);
  }
}

// Even-odd scanline fill: the sorted edge crossings of a row are filled in pairs. An empty list
// draws nothing.
void polygon(IndexedImage& img, const std::vector<Point>& pts, uint8_t colour) {
  int top = img.height, bottom = -1;
  for (const Point& p : pts) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  std::vector<int> xs;
  for (int y = std::max(top, 0); y <= std::min(bottom, img.height - 1); ++y) {
    xs.clear();
    for (size_t i = 0; i < pts.size(); ++i) {
      const Point a = pts[i], b = pts[(i + 1) % pts.size()];
      // An edge owns its upper end but not its lower one, so a vertex passed downwards counts
      // once, crossings stay even, and level edges drop out before the division. The lowest row
      // therefore stays empty: (0, 0), (4, 0), (0, 4) fills columns 0 to 4 on row 0, 0 to 1 on row
      // 3 and none on row 4.
      if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y)) xs.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) rect(img, xs[i], y, xs[i + 1] + 1, y + 1, colour);
  }
}

int ditherThreshold(int x, int y) {
  static const uint8_t bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                      {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                      {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                      {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  // The mask repeats the tile, also for negative coordinates. Results run from 2 to 254, so a
  // whole ramp level such as 768 stays solid in shadeAt, while 896 splits evenly between entries 3
  // and 4.
  return bayer[y & 7][x & 7] * 4 + 2;
}

void verticalGradient(IndexedImage& img, int x0, int y0, int x1, int y1, Ramp ramp, int top, int bottom) {
  // One less than the height, so the last row reaches `bottom`; at least 1, so a single row does
  // not divide by zero.
  const int span = std::max(1, y1 - y0 - 1);
  shade(img, x0, y0, x1, y1, ramp, [&](int, int y) { return top + (bottom - top) * (y - y0) / span; });
}

int textWidth(std::string_view s, int scale) { return int(s.size()) * 8 * scale; }

int text(IndexedImage& img, int x, int y, std::string_view s, uint8_t colour, int scale, Font font) {
  const int rows = font == Font::Tall ? 16 : 8;
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that codes above 127 do not become negative glyph numbers.
    const uint8_t c = uint8_t(s[i]);
    const uint8_t* glyph = font == Font::Tall ? platform::font::glyph8x16(c) : platform::font::glyph8x8(c);
    // Bit 7 is the leftmost column. Clear bits leave the background as it was.
    for (int gy = 0; gy < rows; ++gy)
      for (int gx = 0; gx < 8; ++gx)
        if (glyph[gy] & (0x80 >> gx))
          rect(img, x + (int(i) * 8 + gx) * scale, y + gy * scale, x + (int(i) * 8 + gx + 1) * scale,
               y + (gy + 1) * scale, colour);
  }
  return textWidth(s, scale);
}

void shadowText(IndexedImage& img, int x, int y, std::string_view s, uint8_t colour, uint8_t shadow, int scale,
                Font font) {
  // The shadow goes first, so the letters cover it where they overlap.
  text(img, x + scale, y + scale, s, shadow, scale, font);
  text(img, x, y, s, colour, scale, font);
}

void centredText(IndexedImage& img, int cx, int y, std::string_view s, uint8_t colour, uint8_t shadow, int scale) {
  shadowText(img, cx - textWidth(s, scale) / 2, y, s, colour, shadow, scale);
}

void titleText(IndexedImage& img, int cx, int y, std::string_view s, int scale, Ramp ramp, int topLevel,
               int bottomLevel, uint8_t outlineColour) {
  const int w = textWidth(s, scale), h = 16 * scale;
  // Two spare pixels on each side hold the one-pixel ring and the shadow, which reaches two pixels
  // down and right.
  IndexedImage mask = assetkit::blankImage(w + 4, h + 4);
  text(mask, 2, 2, s, 1, scale);
  const int x0 = cx - w / 2 - 2, y0 = y - 2;
  for (int my = 0; my < mask.height; ++my)
    for (int mx = 0; mx < mask.width; ++mx) {
      bool near = false;
      // d counts through the 3 x 3 block around the pixel: 5 gives offset (1, 0), the right-hand
      // neighbour.
      for (int d = 0; d < 9 && !near; ++d) near = get(mask, mx + d % 3 - 1, my + d / 3 - 1) != 0;
      if (get(mask, mx, my))
        put(img, x0 + mx, y0 + my,
            shadeAt(ramp, x0 + mx, y0 + my, topLevel + (bottomLevel - topLevel) * my / mask.height));
      else if (near || get(mask, mx - 2, my - 2))
        put(img, x0 + mx, y0 + my, outlineColour);
    }
}

void outline(IndexedImage& img, uint8_t colour) {
  // Neighbours are tested in this copy; in img itself the fresh ring would count as figure and
  // spread on. Diagonal contact does not count, and a figure touching the image edge gets no ring
  // there.
  IndexedImage before = img;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (before.at(x, y) == 0 &&
          (get(before, x - 1, y) || get(before, x + 1, y) || get(before, x, y - 1) || get(before, x, y + 1)))
        put(img, x, y, colour);
}

// Reads from img while writing the copy, since swapping within one image this way would overwrite
// pixels still to be read.
IndexedImage mirrored(const IndexedImage& img) {
  IndexedImage out = img;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      out.pixels[size_t(y) * size_t(img.width) + size_t(x)] = img.at(img.width - 1 - x, y);
  return out;
}

}  // namespace art
