// SPDX-License-Identifier: GPL-2.0-or-later
// The thrown shot: the throw, its flight up and down with a rising tone, and its landing.
#include <cstdint>

#include "game/game.h"
#include "platform/pc.h"
#include "platform/program_image.h"

namespace game {

uint8_t ShotReady = 1;
uint8_t ShotInFlight = 0;
uint8_t ShotRising = 0;
int16_t ShotStep = 0;
int16_t ShotX = 0;
int16_t ShotY = 0;
int16_t ShotTopY = 0;
int16_t ShotBottomY = 0;
int16_t ShotFrame = 0;
int16_t ShotTone = 750;
const platform::LoadTimeValues kLoadTimeValues{ShotReady, ShotInFlight, ShotRising,  ShotStep,  ShotX,
                                               ShotY,     ShotTopY,     ShotBottomY, ShotFrame, ShotTone};

namespace {

constexpr uint16_t kThrowClickHz = 150;
constexpr uint16_t kHitBlipHz = 400;
constexpr int16_t kRestingTone = 750;
constexpr int16_t kToneStepHz = 10;
constexpr int16_t kFlightOver = 9;  // ShotFrame once the flight has run its course
constexpr int16_t kOwnHitDistance = 45;
constexpr int16_t kOwnHitDamage = 10;
constexpr int16_t kEnemyHitDistance = 50;

// A fall clears enemy 1's entry of the room while it is set, else enemy 2's,
// whichever enemy fell: kept, so a room's survivor always returns as enemy 2.
void clearFirstStandingEntryQuirk() {
  if (RoomEnemyAlive[1][RoomNumber] != 0)
    RoomEnemyAlive[1][RoomNumber] = 0;
  else
    RoomEnemyAlive[2][RoomNumber] = 0;
}

}  // namespace

void throwShot() {
  if (ShotReady != 1) return;
  blip(kThrowClickHz);
  ShotReady = 0;
  ShotInFlight = 1;
  ShotBottomY = int16_t(HeroY + ShotReach);
  ShotTopY = int16_t(HeroY - ShotReach);
  ShotRising = 1;
  ShotX = HeroX;
  ShotY = HeroY;
  ShotFrame = 1;
  ShotStep = 1;
}

void stepShot() {
  // (ShotStep + 1) / 15 rounded to the nearest integer; never exactly halfway.
  ShotFrame = int16_t(((ShotStep + 1) * 2 + 15) / 30);
  ShotStep = int16_t(ShotStep + 1);
  ShotTone = int16_t(ShotTone + kToneStepHz);
  startTone(uint16_t(ShotTone));
  if (ShotRising == 1) {
    if (ShotY > ShotTopY)
      ShotY = int16_t(ShotY - 1);
    else if (ShotY == ShotTopY)
      ShotRising = 0;
  } else {
    ShotY = int16_t(ShotY + 1);
    if (ShotY > ShotBottomY) ShotY = ShotBottomY;
  }
}

void landShot() {
  if (ShotInFlight != 1 || ShotFrame != kFlightOver) return;
  platform::text::noSound();
  ShotTone = kRestingTone;
  ShotInFlight = 0;
  ShotReady = 1;
  if (distance(HeroX, ShotX) < kOwnHitDistance && distance(HeroY, ShotY) < kOwnHitDistance) {
    HeroHealth = int16_t(HeroHealth - kOwnHitDamage);
    if (HeroHealth <= 0) {
      HeroBeaten = 1;
      RoomOutcome = kHeroBeatenOutcome;
    }
    return;
  }
  for (int k = 1; k <= kEnemiesPerRoom; ++k) {
    Enemy& e = Enemies[k];
    if (distance(ShotX, e.X) >= kEnemyHitDistance || distance(ShotY, e.Y) >= kEnemyHitDistance || e.Alive != 1)
      continue;
    e.HitPoints = int16_t(e.HitPoints - ShotPower);
    blip(kHitBlipHz);
    if (e.HitPoints <= 0) {
      e.Alive = 0;
      EnemiesLeft = int16_t(EnemiesLeft - 1);
      if (EnemiesLeft <= 0) RoomOutcome = kAllEnemiesBeaten;
      clearFirstStandingEntryQuirk();
    }
  }
}

}  // namespace game
