// SPDX-License-Identifier: GPL-2.0-or-later
// The one colour table of the asset set: fixed figure colours, shading ramps and the three signal colours.
#pragma once

#include <cstdint>

#include "game/catalogue.h"
#include "platform/pc.h"
#include "tools/assetkit/image.h"

namespace art {

// Signal colours the game draws with; nothing else in the set uses them: the
// status lines' entries, and the entry the prompt's text takes in mode 13h
// (its attribute on black, the colour being the attribute there).
inline constexpr uint8_t kEnemiesLine = game::kEnemiesLineColour;
inline constexpr uint8_t kHealthLine = game::kHealthLineColour;
inline constexpr uint8_t kPromptText = platform::text::colourAttribute(game::kPromptColour, 0);

// Figure colours (sprites and details), one entry each.
namespace ink {
inline constexpr uint8_t kBlack = 0, kOutline = 1, kSkinDark = 2, kSkin = 3, kSkinLight = 4, kHair = 5, kBlueDark = 6,
                         kBlue = 7, kBlueLight = 8, kBoot = 9, kGold = 10, kWhite = 11, kEye = 12, kRedDark = 13,
                         kRed = 14, kRedLight = 15, kGreenDark = 16, kGreen = 17, kGreenLight = 18, kPurpleDark = 19,
                         kPurple = 20, kPurpleLight = 21, kOrange = 22, kYellow = 23, kGreyDark = 24, kGrey = 25,
                         kGreyLight = 26, kSteel = 27, kCyan = 28, kBrown = 29, kTan = 30, kPink = 31;
}

// A shading ramp: `count` entries from dark to light starting at `first`.
struct Ramp {
  uint8_t first;
  uint8_t count;
  uint8_t at(int level) const { return uint8_t(first + (level < 0 ? 0 : level >= count ? count - 1 : level)); }
};

inline constexpr Ramp kSky{32, 32};      // night blue to pale day to a warm horizon
inline constexpr Ramp kEarth{64, 11};    // dark soil to light clay
inline constexpr Ramp kLeaf{76, 19};     // deep shade to sunlit grass
inline constexpr Ramp kStone{96, 32};    // near black to pale grey, slightly blue
inline constexpr Ramp kFire{128, 14};    // ember to white-hot yellow
inline constexpr Ramp kViolet{143, 17};  // dusk and crystals
inline constexpr Ramp kWater{160, 32};   // deep water to foam
inline constexpr Ramp kSand{192, 32};    // shadowed sand to sunlit dune
inline constexpr Ramp kRock{224, 16};    // red rock of the fire room
inline constexpr Ramp kSnow{240, 16};    // ice shadow to white

// The 256 DAC colours (0..63).
const assetkit::Dac& dac();

}  // namespace art
