// The full-screen pictures of the set: titles, menus, help, the new-game prompt, the rooms and the intro's scene.
#pragma once

#include "tools/assetkit/image.h"

namespace art {

// The hero's top row in rooms 1..7; each room's floor lies kHeroHeight below it.
inline constexpr int kHeroTopY[8] = {0, 75, 90, 100, 110, 117, 140, 120};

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
