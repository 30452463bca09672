// SPDX-License-Identifier: GPL-2.0-or-later
// Room play: the room catalogue, the room's set-up and release, the frame loop and the status lines.
#include <cstdint>

#include "assets/assets.h"
#include "game/game.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/program_image.h"
#include "screen/screen.h"

namespace game {

Enemy Enemies[kEnemiesPerRoom + 1];
int16_t RoomNumber = 0;
int16_t ContactDamage = 0;
int16_t HeroTopY = 0;
int16_t HeroBottomY = 0;
int16_t ShotReach = 0;
uint8_t LeftExitOpen[kRooms + 1] = {};
screen::CountedString RoomPictureName;
uint8_t HeroBeaten = 0;
uint8_t HeroMoved = 0;
uint8_t FrameBlock = 0;
uint8_t BackgroundBlock = 0;
assets::SpriteSet HeroSprites;
assets::SpriteSet ShotSprites;
assets::SpriteSet EnemySprites[kEnemiesPerRoom + 1];
const platform::LoadTimeValues kLoadTimeValues{Enemies,    RoomNumber,      ContactDamage,   HeroTopY,    HeroBottomY,
                                               ShotReach,  LeftExitOpen,    RoomPictureName, HeroBeaten,  HeroMoved,
                                               FrameBlock, BackgroundBlock, HeroSprites,     ShotSprites, EnemySprites};

namespace {

constexpr uint16_t kBlockWidth = platform::kScreenWidth;
constexpr uint16_t kBlockHeight = platform::kScreenHeight;
constexpr uint32_t kBlipMs = 3;

// Status lines: a black bar behind a health line and an enemies line.
constexpr uint8_t kStatusBackColour = 0;
constexpr int16_t kStatusLeftX = 5;
constexpr int16_t kHealthRow = 3;
constexpr int16_t kEnemiesRow = 4;
constexpr int16_t kPixelsPerEnemy = 5;

// Draws frame n of a set; a frame the file did not hold is not drawn.
void drawFrame(const assets::SpriteSet& set, int n, int16_t x, int16_t y) {
  if (n < 1 || n > set.count || set.frames[n] == nullptr) return;
  assets::drawSprite(set.frames[n], x, y);
}

// Waits for the start of the next vertical retrace, so that play runs at the
// display's refresh rate: first out of a retrace under way, then into the next.
void waitForRetraceStart() {
  while (platform::inPort(platform::kPortInputStatus1) & platform::kInputStatusRetraceBit) {
  }
  while (!(platform::inPort(platform::kPortInputStatus1) & platform::kInputStatusRetraceBit)) {
  }
}

// A negative HeroHealth is raised to 0 in the variable itself, not only in the
// picture: kept, as the next room then starts the hero at 0 health.
void raiseNegativeHealthInPlaceQuirk() {
  if (HeroHealth < 0) HeroHealth = 0;
}

}  // namespace

void startTone(uint16_t hz) {
  if (SoundEnabled != 0) platform::text::sound(hz);
}

void blip(uint16_t hz) {
  startTone(hz);
  platform::text::delay(kBlipMs);
  platform::text::noSound();
}

void setRoomValues(int16_t n) {
  const RoomEntry& room = RoomCatalogue[n];
  for (int k = 1; k <= kEnemiesPerRoom; ++k) {
    Enemy& e = Enemies[k];
    e.HitPoints = room.Params.HitPoints[k - 1];
    e.WalkLeftLast = room.Params.WalkLeftLast[k - 1];
    e.WalkRightLast = room.Params.WalkRightLast[k - 1];
    e.PatrolRight = room.Params.PatrolRight[k - 1];
    e.PatrolLeft = room.Params.PatrolLeft[k - 1];
    e.BaseY = room.Params.BaseY[k - 1];
  }
  ContactDamage = room.ContactDamage;
  RoomNumber = n;
  for (int k = 1; k <= kEnemiesPerRoom; ++k) Enemies[k].Alive = RoomEnemyAlive[k][n] != 0 ? 1 : 0;
  LeftExitOpen[n] = room.LeftExitOpen;
  RoomPictureName = room.PictureName;
  HeroTopY = room.HeroTopY;
  HeroBottomY = room.HeroBottomY;
  ShotReach = room.ShotReach;
}

void playRoom(int16_t n) {
  GraphicsPresent = screen::openGraphics() ? 1 : 0;
  if (GraphicsPresent == 0) return;
  screen::initBlocks();
  const RoomEntry& room = RoomCatalogue[n];
  assets::loadSpriteSet(HeroSprites, "kel15.kel");
  assets::loadSpriteSet(EnemySprites[1], room.EnemySpriteFile);
  assets::loadSpriteSet(EnemySprites[2], room.EnemySpriteFile);
  assets::loadSpriteSet(ShotSprites, "kel16.kel");
  setRoomValues(n);
  runRoom();
  assets::freeSpriteSet(HeroSprites);
  assets::freeSpriteSet(ShotSprites);
  assets::freeSpriteSet(EnemySprites[1]);
  assets::freeSpriteSet(EnemySprites[2]);
  screen::freeBlock(FrameBlock);
  screen::freeBlock(BackgroundBlock);
}

void startRoom() {
  HeroFrame = 1;
  platform::text::noSound();
  ShotTone = 750;
  ShotInFlight = 0;
  ShotReady = 1;
  HeroBeaten = 0;
  RoomOutcome = kRoomRunning;
  screen::newBlock(FrameBlock, kBlockWidth, kBlockHeight);
  screen::newBlock(BackgroundBlock, kBlockWidth, kBlockHeight);
  HeroMoved = 0;
  assets::loadPicture(RoomPictureName);
  assets::loadPalette(RoomPictureName);
  screen::setPalette();
  screen::getBlockAt(FrameBlock, 0, 0);
  screen::getBlockAt(BackgroundBlock, 0, 0);
  startEnemies();
  HeroY = HeroTopY;
}

void runFrame() {
  for (int k = 1; k <= kEnemiesPerRoom; ++k) {
    patrolEnemy(k);
    if (ShotInFlight == 1) stepShot();
    testContact(k);
  }
  landShot();
  if (keystrokeWaiting()) {
    readKey();
    applyKey();
  }
  advanceHeroFrame();

  screen::selectBlock(FrameBlock);
  screen::putBlock(BackgroundBlock);
  drawFrame(HeroSprites, HeroFrame, HeroX, HeroY);
  if (ShotInFlight == 1 && ShotFrame >= 1 && ShotFrame <= 8) drawFrame(ShotSprites, ShotFrame, ShotX, ShotY);
  for (int k = 1; k <= kEnemiesPerRoom; ++k)
    if (Enemies[k].Alive == 1) drawFrame(EnemySprites[k], Enemies[k].Frame, Enemies[k].X, Enemies[k].Y);
  if (HeroBeaten == 0) drawStatus();
  screen::selectBlock(screen::ScreenSlot);
  screen::putBlock(FrameBlock);
  waitForRetraceStart();
}

void runRoom() {
  startRoom();
  do {
    runFrame();
  } while (RoomOutcome == kRoomRunning);
}

void drawStatus() {
  int16_t count = 0;
  for (int n = 1; n <= kRooms; ++n)
    for (int k = 1; k <= kEnemiesPerRoom; ++k) count = int16_t(count + RoomEnemyAlive[k][n]);
  screen::fillBar(4, 2, 72, 6, kStatusBackColour);
  screen::drawLine(kStatusLeftX, kEnemiesRow, int16_t(kPixelsPerEnemy * count), kEnemiesRow, kEnemiesLineColour);
  raiseNegativeHealthInPlaceQuirk();
  // Half the health, halves rounded away from zero (HeroHealth is 0 or more here).
  const int16_t halfHealth = int16_t((HeroHealth + 1) / 2);
  screen::drawLine(kStatusLeftX, kHealthRow, halfHealth, kHealthRow, kHealthLineColour);
}

}  // namespace game
