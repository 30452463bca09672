// SPDX-License-Identifier: GPL-2.0-or-later
// Lines and bars against pixels worked out by hand, on targets of exactly their size.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "screen/screen.h"

namespace {

using Points = std::set<std::pair<int, int>>;  // (x, y)

// A target of width x height bytes, all 0xEE, that the test owns.
struct Target {
  std::vector<uint8_t> pixels;
  int width, height;
  Target(int w, int h) : pixels(size_t(w * h), 0xEE), width(w), height(h) {
    screen::DrawTarget = {pixels.data(), uint16_t(w), uint16_t(h)};
  }
  Points pointsOf(uint8_t colour) const {
    Points p;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (pixels[size_t(y * width + x)] == colour) p.insert({x, y});
    return p;
  }
};

struct LineCase {
  int16_t x1, y1, x2, y2;
  Points expected;
};

TEST(DrawLine, SetsThePointsOfBresenhamsLineInsideTheTarget) {
  const LineCase cases[] = {
      {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
      {0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
      {3, 3, 3, 3, {{3, 3}}},
      {5, 4, 0, 4, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}}},
      {-3, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      // Leaving the target at the bottom right: only the points inside.
      {5, 5, 9, 9, {{5, 5}, {6, 6}, {7, 7}}},
      // Far outside: nothing, however long.
      {-32768, -5, 32767, -5, {}},
      {-32768, 8, 32767, 8, {}},
      // A row over both edges, and one beyond the right edge only.
      {32767, 6, -32768, 6, {{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}, {7, 6}}},
      {9, 2, 20, 2, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
    Target t(8, 8);
    screen::drawLine(c.x1, c.y1, c.x2, c.y2, 7);
    EXPECT_EQ(t.pointsOf(7), c.expected);
  }
}

Points rectangle(int left, int top, int right, int bottom) {
  Points p;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) p.insert({x, y});
  return p;
}

struct BarCase {
  int16_t x1, y1, x2, y2;
  Points expected;
};

TEST(FillBar, FillsColumnsX1ToX2AndAtLeastRowY1WithinTheTarget) {
  const BarCase cases[] = {
      {4, 2, 72, 6, rectangle(4, 2, 72, 6)},  // 68 x 4 pixels
      {1, 1, 1, 5, {}},                       // x2 = x1
      {1, 3, 4, 3, rectangle(1, 3, 4, 4)},    // y2 = y1: row y1
      {1, 3, 4, 0, rectangle(1, 3, 4, 4)},    // y2 < y1: row y1
      {6, 1, 2, 4, {}},                       // x2 < x1
      {-2, -1, 3, 2, rectangle(0, 0, 3, 2)},  // over the top left corner
      {70, 5, 90, 12, rectangle(70, 5, 80, 8)},
      {85, 0, 90, 4, {}},  // beyond the right edge
      {0, -4, 5, -6, {}},  // row y1 above the target
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
    Target t(80, 8);
    screen::fillBar(c.x1, c.y1, c.x2, c.y2, 0);
    EXPECT_EQ(t.pointsOf(0), c.expected);
  }
}

}  // namespace
