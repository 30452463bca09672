// SPDX-License-Identifier: GPL-2.0-or-later
// The figures of the set, drawn by code: hero, shot, the three enemy kinds and the intro's four figures.
#pragma once

#include <vector>

#include "tools/assetkit/image.h"

namespace art {

using Frames = std::vector<assetkit::IndexedImage>;

// The hero's height; every room's floor lies this far below its HeroTopY.
inline constexpr int kHeroWidth = 20;
inline constexpr int kHeroHeight = 32;

Frames hero();          // 8: walking right 1-4, walking left 5-8
Frames shot();          // 8: one quarter turn of the spinning star
Frames hopper();        // 8: the slime of rooms 1, 3, 5; right 1-4, left 5-8
Frames flyer();         // 4: the bat of rooms 4 and 6; right 1-2, left 3-4
Frames beetle();        // 4: the armoured beetle of rooms 2 and 7; right 1-2, left 3-4
Frames introRunner();   // 3: the hero running right
Frames introHopper();   // 5: a slime hopping left
Frames introFlyer();    // 2: a bat flying left
Frames introBalloon();  // 1: a balloon rising

}  // namespace art
