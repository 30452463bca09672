// SPDX-License-Identifier: GPL-2.0-or-later
// The game's shared numbers: the room catalogue and the palette entries of the status lines (the art draws to them).
#pragma once

#include <cstdint>

namespace game {

inline constexpr int kRooms = 7;           // rooms 1..7
inline constexpr int kEnemiesPerRoom = 2;  // enemies 1..2 of a room

// --- The room catalogue ---------------------------------------------------------------------
// The constants of both enemies of a room, enemy 1 at index 0.
struct EnemyParams {
  int16_t HitPoints[2];
  int16_t WalkLeftLast[2];
  int16_t WalkRightLast[2];
  int16_t PatrolRight[2];
  int16_t PatrolLeft[2];
  int16_t BaseY[2];
};
struct RoomEntry {
  const char* PictureName;
  const char* EnemySpriteFile;
  int16_t ContactDamage;
  int16_t HeroTopY;
  int16_t HeroBottomY;
  int16_t ShotReach;
  uint8_t LeftExitOpen;
  EnemyParams Params;
};
// By room number 1..7 (index 0 unused): picture, enemy file, damage, hero line
// (top, bottom), shot reach, left exit, then each enemy field as the pair
// enemy 1 / enemy 2.
inline constexpr RoomEntry RoomCatalogue[kRooms + 1] = {
    {},
    {"kel13.kel", "kel18.kel", 2, 75, 75, 50, 0, {{3, 3}, {8, 8}, {4, 4}, {300, 200}, {70, 60}, {85, 85}}},
    {"kel8.kel", "kel19.kel", 3, 90, 90, 50, 1, {{5, 5}, {4, 4}, {2, 2}, {300, 200}, {70, 60}, {100, 100}}},
    {"kel7.kel", "kel18.kel", 2, 100, 100, 50, 1, {{3, 3}, {8, 8}, {4, 4}, {300, 200}, {60, 70}, {120, 120}}},
    {"kel10.kel", "kel17.kel", 3, 110, 110, 90, 1, {{4, 4}, {4, 4}, {2, 2}, {220, 200}, {60, 70}, {30, 38}}},
    {"kel9.kel", "kel18.kel", 3, 117, 117, 50, 1, {{3, 3}, {8, 8}, {4, 4}, {220, 200}, {60, 70}, {137, 137}}},
    {"kel6.kel", "kel17.kel", 3, 140, 140, 90, 1, {{4, 4}, {4, 4}, {2, 2}, {220, 200}, {60, 70}, {50, 50}}},
    {"kel4.kel", "kel19.kel", 4, 120, 120, 50, 1, {{5, 5}, {4, 4}, {2, 2}, {220, 200}, {80, 70}, {120, 120}}},
};

// The colour of the new-game prompt's text: yellow with the blink bit.
inline constexpr uint8_t kPromptColour = 110;

// The palette entries of the status lines, drawn over each room's picture.
inline constexpr uint8_t kEnemiesLineColour = 75;
inline constexpr uint8_t kHealthLineColour = 95;

}  // namespace game
