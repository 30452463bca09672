// SPDX-License-Identifier: GPL-2.0-or-later
// Enemy patrol and contact: the two enemies' start, their walk to and fro, and the damage they do.
#include <cstdint>

#include "game/game.h"

namespace game {

namespace {

constexpr int16_t kUpdatesPerFrameAdvance = 4;
constexpr int16_t kContactDistance = 10;
constexpr uint16_t kContactBlipHz = 500;

}  // namespace

void startEnemies() {
  Enemies[1].X = int16_t(Enemies[1].PatrolRight + 1);
  Enemies[2].X = int16_t(Enemies[2].PatrolLeft - 1);
  for (int k = 1; k <= kEnemiesPerRoom; ++k) {
    Enemy& e = Enemies[k];
    e.FrameLast = e.WalkLeftLast;
    e.FrameFirst = e.WalkRightLast;
    e.Direction = +1;
    e.Frame = 1;
    e.FrameTimer = 1;
  }
}

void patrolEnemy(int k) {
  Enemy& e = Enemies[k];
  e.FrameTimer = int16_t(e.FrameTimer + 1);
  if (e.FrameTimer == kUpdatesPerFrameAdvance) {
    e.Frame = int16_t(e.Frame + 1);
    e.FrameTimer = 0;
  }
  if (e.Frame > e.FrameLast) e.Frame = e.FrameFirst;
  if (e.X > e.PatrolRight) {
    e.X = e.PatrolRight;
    e.Direction = -1;
    e.FrameLast = e.WalkLeftLast;
    e.FrameFirst = int16_t(e.WalkRightLast + 1);
    // Quirk: the frame is kept when it lies below the left-walking ones, so a
    // turn at the right end runs through the remaining right-walking frames first.
    if (e.Frame > e.FrameLast) e.Frame = e.FrameFirst;
  }
  if (e.X < e.PatrolLeft) {
    e.X = e.PatrolLeft;
    e.Direction = +1;
    e.FrameLast = e.WalkRightLast;
    e.FrameFirst = 1;
    if (e.Frame > e.FrameLast) e.Frame = e.FrameFirst;
  }
  e.X = int16_t(e.X + e.Direction);
  e.Y = int16_t(e.BaseY + e.Frame);
}

void testContact(int k) {
  const Enemy& e = Enemies[k];
  if (distance(e.X, HeroX) >= kContactDistance || e.Alive != 1) return;
  HeroHealth = int16_t(HeroHealth - ContactDamage);
  if (HeroHealth <= 0) {
    HeroBeaten = 1;
    RoomOutcome = kHeroBeatenOutcome;
  }
  blip(kContactBlipHz);
}

}  // namespace game
