// SPDX-License-Identifier: GPL-2.0-or-later
// Line and bar drawing on the current DrawTarget.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "screen/screen.h"
#include "screen/target.h"

namespace screen {

// Bresenham's line: every one of the major + 1 points that lies inside the
// target is set; the points outside are passed over.
void drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  const int32_t width = DrawTarget.width;
  const int32_t height = DrawTarget.height;
  uint8_t* const pixels = targetPixelsFor(std::min(x1, x2), std::min(y1, y2), int32_t(std::max(x1, x2)) + 1,
                                          int32_t(std::max(y1, y2)) + 1);
  if (y1 == y2) {
    // Along a row (the status lines): the pixels the steps below would set, cut to the target, in one fill.
    if (y1 < 0 || y1 >= height) return;
    const int32_t left = std::max<int32_t>(std::min(x1, x2), 0);
    const int32_t right = std::min<int32_t>(std::max(x1, x2), width - 1);
    if (left <= right)
      std::memset(pixels + size_t(y1) * size_t(width) + size_t(left), colour, size_t(right - left + 1));
    return;
  }
  int32_t dx = int32_t(x2) - x1;
  int32_t dy = int32_t(y2) - y1;
  const int32_t sx = dx >= 0 ? 1 : -1;
  const int32_t sy = dy >= 0 ? 1 : -1;
  dx = std::abs(dx);
  dy = std::abs(dy);
  const bool xMajor = dx >= dy;
  const int32_t major = xMajor ? dx : dy;
  const int32_t minor = xMajor ? dy : dx;
  const int32_t straightX = xMajor ? sx : 0;
  const int32_t straightY = xMajor ? 0 : sy;
  int32_t d = 2 * minor - major;
  int32_t x = x1;
  int32_t y = y1;
  for (int32_t i = 0; i <= major; ++i) {
    if (x >= 0 && x < width && y >= 0 && y < height) pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
    if (d < 0) {
      x += straightX;
      y += straightY;
      d += 2 * minor;
    } else {
      x += sx;
      y += sy;
      d += 2 * minor - 2 * major;
    }
  }
}

namespace {

// The row after a bar's last: y2, or y1 + 1 when y2 <= y1, since the row loop
// counts its rows off after filling one. Kept: the status display was drawn
// with it, and callers always pass y1 < y2.
int32_t barEndFillingRowY1AlwaysQuirk(int16_t y1, int16_t y2) { return std::max<int32_t>(y2, int32_t(y1) + 1); }

}  // namespace

// Columns x1 to x2 - 1 of rows y1 to y2 - 1. The bar is cut to the target,
// and a bar with x2 < x1 is empty.
void fillBar(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  const int32_t left = std::max<int32_t>(x1, 0);
  const int32_t right = std::min<int32_t>(x2, DrawTarget.width);
  const int32_t top = std::max<int32_t>(y1, 0);
  const int32_t bottom = std::min<int32_t>(barEndFillingRowY1AlwaysQuirk(y1, y2), DrawTarget.height);
  if (left >= right) return;
  uint8_t* row = targetPixelsFor(left, top, right, bottom) + size_t(top) * DrawTarget.width + size_t(left);
  for (int32_t y = top; y < bottom; ++y, row += DrawTarget.width) std::memset(row, colour, size_t(right - left));
}

}  // namespace screen
