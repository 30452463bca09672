// SPDX-License-Identifier: GPL-2.0-or-later
// Hero control: the key rules of a frame and the hero's walking animation.
#include <cstdint>

#include "game/game.h"

namespace game {

namespace {

constexpr int16_t kStepPixels = 10;
constexpr int16_t kLeftmostX = 20;  // also where a hero entering from the left stands
constexpr int16_t kRightmostX = 320;
constexpr int16_t kEnterFromRightX = 300;
constexpr int16_t kRightRunFirst = 1, kRightRunLast = 4;
constexpr int16_t kLeftRunFirst = 5, kLeftRunLast = 8;

// Up puts the hero back on his top line when he is above the bottom line, not
// the top one: kept, as the two lines are the same in every room.
void upLimitAgainstBottomLineQuirk() {
  if (HeroY < HeroBottomY) HeroY = HeroTopY;
}

}  // namespace

void applyKey() {
  switch (LastKey) {
    case kKeyRight:
      HeroX = int16_t(HeroX + kStepPixels);
      if (HeroX > kRightmostX) {
        RoomOutcome = kExitRight;
        HeroX = kLeftmostX;
        return;
      }
      HeroFrameLast = kRightRunLast;
      HeroFrameFirst = kRightRunFirst;
      HeroMoved = 1;
      return;
    case kKeyLeft:
      HeroX = int16_t(HeroX - kStepPixels);
      if (HeroX < kLeftmostX) {
        if (LeftExitOpen[RoomNumber] == 1) {
          RoomOutcome = kExitLeft;
          HeroX = kEnterFromRightX;
          return;
        }
        HeroX = kLeftmostX;
      }
      HeroMoved = 1;
      // Quirk: the frame restarts only when the hero ran right, so the first
      // Left of a game shows the frames 2 to 4 before the left-walking ones.
      if (HeroFrameLast == kRightRunLast) HeroFrame = uint8_t(kLeftRunFirst);
      HeroFrameLast = kLeftRunLast;
      HeroFrameFirst = kLeftRunFirst;
      return;
    case kKeyUp:
      HeroY = int16_t(HeroY - kStepPixels);
      HeroMoved = 1;
      upLimitAgainstBottomLineQuirk();
      return;
    case kKeyDown:
      HeroMoved = 1;
      HeroY = int16_t(HeroY + kStepPixels);
      if (HeroY > HeroBottomY) HeroY = HeroBottomY;
      return;
    case kKeyInsert: throwShot(); return;
    default: return;
  }
}

void advanceHeroFrame() {
  if (HeroMoved == 1) {
    HeroFrame = uint8_t(HeroFrame + 1);
    HeroMoved = 0;
  }
  if (HeroFrame > HeroFrameLast) HeroFrame = uint8_t(HeroFrameFirst);
}

}  // namespace game
