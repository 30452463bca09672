// SPDX-License-Identifier: GPL-2.0-or-later
// Landscape pieces shared by the pictures: skies, stars, ridges, clouds, trees, panels.
#include "tools/assetkit/art/scenery.h"

#include <algorithm>

namespace art::scenery {

// Draws landscape parts straight into the caller's image, over whatever is there. ridge() only
// computes a skyline, one row number a column, which fillBelow() then paints; the other functions
// paint at once. Levels are in 256ths of a ramp step and pass through shadeAt(), which dithers by
// pixel position. Since nothing is kept between calls, the result depends on the arguments, the
// seeds and, for brighten(), the pixels already painted.
std::vector<int> ridge(uint32_t seed, int width, int base, int roughness) {
  // Midpoint displacement over a power-of-two span, then sampled.
  constexpr int kSpan = 512;
  std::vector<int> h(kSpan + 1, 0);
  // The lowest bit is forced on, so the seed is never zero and an even seed gives the same stream
  // as the next odd one, such as 12 and 13.
  Random r{seed | 1};
  h[0] = r.below(2 * roughness + 1) - roughness;
  h[kSpan] = r.below(2 * roughness + 1) - roughness;
  // Each pass sets the points midway between those already known, so coarse passes must come
  // first. The random offset halves each time: roughness 12 allows 12, 6, 3, 1 and then 0, after
  // which midpoints are plain averages.
  for (int step = kSpan, amp = roughness * 256; step > 1; step /= 2, amp = amp / 2)
    for (int i = step / 2; i < kSpan; i += step) {
      const int a = amp / 256;
      h[size_t(i)] = (h[size_t(i - step / 2)] + h[size_t(i + step / 2)]) / 2 + r.below(2 * a + 1) - a;
    }
  std::vector<int> out(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) out[size_t(x)] = base + h[size_t(x * kSpan / width)];
  return out;
}

void fillBelow(IndexedImage& img, const std::vector<int>& heights, int bottom, Ramp ramp, int top, int low) {
  for (int x = 0; x < img.width && x < int(heights.size()); ++x) {
    // The span is at least 1 to avoid dividing by zero. Shading counts from the true y0 even above
    // the image, so clipping does not shift the gradient.
    const int y0 = heights[size_t(x)], span = std::max(1, bottom - y0);
    for (int y = std::max(0, y0); y < bottom && y < img.height; ++y)
      put(img, x, y, shadeAt(ramp, x, y, top + (low - top) * (y - y0) / span));
  }
}

void stars(IndexedImage& img, uint32_t seed, int count, int bottom) {
  Random r{seed | 1};
  for (int i = 0; i < count; ++i) {
    // The three numbers are drawn before the corner test, so a skipped star does not change the
    // later ones; count is thus an upper limit.
    const int x = r.below(img.width), y = r.below(bottom), bright = r.below(10);
    if (x < 80 && y < 12) continue;  // keep the status corner plain
    put(img, x, y, bright > 7 ? ink::kWhite : kSnow.at(bright));
    if (bright == 9 && y > 1) {  // a few with a twinkle cross
      put(img, x - 1, y, kSnow.at(4));
      put(img, x + 1, y, kSnow.at(4));
      put(img, x, y - 1, kSnow.at(4));
      put(img, x, y + 1, kSnow.at(4));
    }
  }
}

void glow(IndexedImage& img, int cx, int cy, int radius, Ramp ramp, int centre, int edge) {
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      // The level follows the squared distance and so holds near the centre and drops towards the
      // rim: halfway out, only a quarter of the change is done. The radius must be at least 1.
      if (d2 > radius * radius) continue;
      // The darkest step is left out, so the glow fades into what lies behind it.
      const int level = centre + (edge - centre) * d2 / (radius * radius);
      if ((level + ditherThreshold(x, y)) >> 8 > 0) put(img, x, y, shadeAt(ramp, x, y, level));
    }
}

void brighten(IndexedImage& img, int cx, int cy, int radius, Ramp ramp, int boost) {
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const uint8_t c = get(img, x, y);
      if (d2 > radius * radius || c < ramp.first || c >= ramp.first + ramp.count) continue;
      // Turns the pixel's entry back into a level and adds the boost, full at the centre and
      // nothing at the rim. A boost of 7 steps is worth 5.25 halfway out.
      const int level = (c - ramp.first) * 256 + boost * (radius * radius - d2) / (radius * radius);
      put(img, x, y, shadeAt(ramp, x, y, level));
    }
}

void cloud(IndexedImage& img, int cx, int cy, int size, Ramp ramp, int light, int dark) {
  const int puffs[5][3] = {{0, 0, 10}, {-9, 3, 7}, {10, 2, 8}, {-4, -5, 7}, {5, -4, 6}};
  for (const auto& p : puffs) {
    // Puffs are given in tenths of the size and drawn twice as wide as high. Light depends on the
    // height within the whole cloud, so overlapping puffs blend.
    const int r = p[2] * size / 10, px = cx + p[0] * size / 10, py = cy + p[1] * size / 10;
    for (int y = py - r; y <= py + r; ++y)
      for (int x = px - r * 2; x <= px + r * 2; ++x) {
        const int dx = (x - px) / 2, dy = y - py;
        if (dx * dx + dy * dy > r * r) continue;
        const int level = light + (dark - light) * (y - (cy - size)) / std::max(1, 2 * size);
        put(img, x, y, shadeAt(ramp, x, y, level));
      }
  }
}

void pine(IndexedImage& img, int x, int baseY, int height, Ramp ramp, int light) {
  rect(img, x - 1, baseY - height / 5, x + 2, baseY, kEarth.at(2));
  for (int tier = 0; tier < 3; ++tier) {
    // For height 24 the tiers cover 24 to 12, 18 to 8 and 12 to 4 rows above the foot, with half
    // widths 4, 6 and 8; the lowest ends where the trunk begins.
    const int top = baseY - height + tier * height / 4, bottom = baseY - height / 5 - (2 - tier) * height / 6;
    const int half = (height / 4) * (tier + 2) / 3;
    for (int y = top; y < bottom; ++y) {
      const int w = half * (y - top) / std::max(1, bottom - top);
      for (int dx = -w; dx <= w; ++dx)
        put(img, x + dx, y, shadeAt(ramp, x + dx, y, light * 256 - (dx + w) * 256 * 3 / std::max(1, 2 * w + 1)));
    }
  }
}

void column(IndexedImage& img, int x, int baseY, int height, int width) {
  shade(img, x, baseY - height, x + width, baseY, kSand, [&](int px, int) {
    // Rounds the shaft: t runs from 0 to 255 across it, and the level climbs from 18 to 26 in the
    // middle, then falls to about 14 on the right.
    const int t = (px - x) * 256 / width;
    return (t < 128 ? 18 + t / 16 : 26 - (t - 128) / 10) * 256;
  });
  rect(img, x - 3, baseY - height - 5, x + width + 3, baseY - height, kSand.at(24));
  rect(img, x - 3, baseY - height - 1, x + width + 3, baseY - height, kSand.at(12));
  rect(img, x - 3, baseY - 4, x + width + 3, baseY, kSand.at(14));
  for (int gx = x + 3; gx < x + width - 2; gx += 5) rect(img, gx, baseY - height, gx + 1, baseY - 4, kSand.at(12));
}

void statusPlaque(IndexedImage& img) {
  rect(img, 0, 0, 78, 10, ink::kOutline);
  rect(img, 0, 9, 78, 10, kStone.at(8));
  rect(img, 77, 0, 78, 10, kStone.at(8));
  rect(img, 2, 1, 76, 8, ink::kBlack);
}

void panel(IndexedImage& img, int x0, int y0, int x1, int y1) {
  shade(img, x0, y0, x1, y1, kStone, [&](int, int y) { return (3 * 256) - (y - y0) * 256 / std::max(1, y1 - y0); });
  frame(img, x0, y0, x1, y1, kStone.at(14));
  frame(img, x0 + 1, y0 + 1, x1 - 1, y1 - 1, kStone.at(6));
  // This outline lies one pixel outside the given rectangle, so callers need that much room around
  // a panel.
  frame(img, x0 - 1, y0 - 1, x1 + 1, y1 + 1, ink::kOutline);
}

}  // namespace art::scenery
