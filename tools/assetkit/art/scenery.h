// SPDX-License-Identifier: GPL-2.0-or-later
// Landscape pieces shared by the pictures: skies, stars, ridges, clouds, trees, panels.
#pragma once

#include <vector>

#include "tools/assetkit/art/canvas.h"

namespace art::scenery {

// A ridge line: one height (a row) a column, rough by `roughness` rows,
// around `base`, the same for the same seed.
std::vector<int> ridge(uint32_t seed, int width, int base, int roughness);

// Fills below the ridge to `bottom` with a ramp shaded from `top` to `low` levels.
void fillBelow(IndexedImage& img, const std::vector<int>& heights, int bottom, Ramp ramp, int top, int low);

void stars(IndexedImage& img, uint32_t seed, int count, int bottom);
void glow(IndexedImage& img, int cx, int cy, int radius, Ramp ramp, int centre, int edge);  // a sun or a moon
// Light falling on what is there: pixels of `ramp` within the radius are
// raised by up to `boost` levels, most at the centre.
void brighten(IndexedImage& img, int cx, int cy, int radius, Ramp ramp, int boost);
void cloud(IndexedImage& img, int cx, int cy, int size, Ramp ramp, int light, int dark);
void pine(IndexedImage& img, int x, int baseY, int height, Ramp ramp, int light);
void column(IndexedImage& img, int x, int baseY, int height, int width);

// The dark corner behind the game's status lines (x 4..71, y 2..5) with a thin frame.
void statusPlaque(IndexedImage& img);

// A framed panel of dark stone for menu text.
void panel(IndexedImage& img, int x0, int y0, int x1, int y1);

}  // namespace art::scenery
