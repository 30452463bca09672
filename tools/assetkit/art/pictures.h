// SPDX-License-Identifier: GPL-2.0-or-later
// The full-screen pictures of the set: titles, menus, help, the new-game prompt, the rooms and the intro's scene.
#pragma once

#include <array>

#include "game/catalogue.h"
#include "tools/assetkit/image.h"

namespace art {

// The hero's top row in rooms 1..7, the game's hero line of each room (index 0
// unused); each room's floor lies kHeroHeight below it.
inline constexpr std::array<int, game::kRooms + 1> kHeroTopY = [] {
  std::array<int, game::kRooms + 1> top{};
  for (int n = 1; n <= game::kRooms; ++n) top[size_t(n)] = game::RoomCatalogue[n].HeroTopY;
  return top;
}();

// The new-game prompt's text row, left clear: pixel rows 112..119, columns 88..215.
inline constexpr int kPromptTextTop = 112, kPromptTextBottom = 120, kPromptTextLeft = 88, kPromptTextRight = 216;

// The ground line of the intro's scene, where its walking figures set their feet.
inline constexpr int kIntroGroundY = 134;

assetkit::IndexedImage firstTitle();
assetkit::IndexedImage secondTitle();
assetkit::IndexedImage startMenu(int selected);  // 0 go on, 1 help
assetkit::IndexedImage helpPage();
assetkit::IndexedImage soundMenu(int selected);  // 0 on, 1 off
assetkit::IndexedImage newGamePrompt();
assetkit::IndexedImage room(int number);  // 1..7
assetkit::IndexedImage introScene();
// The lake of room 6 without the status corner, for the closing animation.
assetkit::IndexedImage closingScene();

}  // namespace art
