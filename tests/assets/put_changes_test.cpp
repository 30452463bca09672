// SPDX-License-Identifier: GPL-2.0-or-later
// A putBlock over a block filled from the same block puts back every pixel written since, by every drawing call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "tests/assets/fixtures.h"
#include "tests/support/on_pc.h"

namespace {

using fixtures::Bytes;

constexpr int kBytes = 320 * 200;
uint8_t patternA(int i) { return uint8_t(i * 7 + i / 320); }
uint8_t patternB(int i) { return uint8_t(i * 3 + 101); }

uint8_t FrameSlot = 0;
uint8_t BackSlot = 0;
uint8_t SmallSlot = 0;
uint8_t Written = 0;  // the block a write goes into
assets::SpriteSet Set;
Bytes FrameSeen;
Bytes BackSeen;

struct Write {
  const char* what;
  void (*write)();  // with the block Written selected
};

const Write kWrites[] = {
    {"drawLine along a row", [] { screen::drawLine(300, 50, 10, 50, 7); }},
    {"drawLine across rows", [] { screen::drawLine(3, 190, 40, 20, 8); }},
    {"drawLine out of the block", [] { screen::drawLine(-20, 210, 330, -5, 9); }},
    {"fillBar", [] { screen::fillBar(100, 120, 140, 160, 9); }},
    {"fillBar cut at the edges", [] { screen::fillBar(-5, 190, 400, 260, 4); }},
    {"drawSprite", [] { assets::drawSprite(Set.frames[1], 150, 70); }},
    {"drawSprite cut at the corner", [] { assets::drawSprite(Set.frames[1], 315, 196); }},
    {"loadPicture", [] { assets::loadPicture("p.pcx"); }},
    {"getBlockAt from the screen",
     [] {
       screen::selectBlock(screen::ScreenSlot);
       screen::getBlockAt(Written, 0, 0);
     }},
    {"getBlock of a placed block from the screen",
     [] {
       screen::VBlockTable[Written].x = 0;
       screen::VBlockTable[Written].y = 0;
       screen::selectBlock(screen::ScreenSlot);
       screen::getBlock(Written);
     }},
    {"putBlock of a small block", [] { screen::putBlock(SmallSlot); }},
    {"a target laid over part of the block",
     [] {
       screen::DrawTarget = {screen::VBlockTable[Written].pixels + 320 * 30, 320, 10};
       screen::fillBar(0, 0, 320, 10, 5);
     }},
    {"written directly, then noted",
     [] {
       screen::VBlockTable[Written].pixels[1234] ^= 0xFF;
       screen::noteBlockWritten(Written);
     }},
};

// Sets up a room's two blocks, the background filled from pattern A on the
// screen, the screen then pattern B, the frame filled from the background and
// drawn over and put back twice (so that its record is in use), a write into
// `intoBack ? background : frame`, and the background put over the frame.
void runCase(const Write& w, bool intoBack) {
  screen::initBlocks();
  assets::loadSpriteSet(Set, "s.spr");
  screen::newBlock(FrameSlot, 320, 200);
  screen::newBlock(BackSlot, 320, 200);
  screen::newBlock(SmallSlot, 16, 8);
  screen::VBlockTable[SmallSlot].x = 200;
  screen::VBlockTable[SmallSlot].y = 100;
  std::memset(screen::VBlockTable[SmallSlot].pixels, 0x5A, 16 * 8);
  screen::noteBlockWritten(SmallSlot);
  uint8_t* window = platform::graphicsWindow();
  for (int i = 0; i < kBytes; ++i) window[i] = patternA(i);
  screen::selectBlock(screen::ScreenSlot);
  screen::getBlockAt(BackSlot, 0, 0);
  for (int i = 0; i < kBytes; ++i) window[i] = patternB(i);
  for (int round = 0; round < 2; ++round) {
    screen::selectBlock(FrameSlot);
    screen::putBlock(BackSlot);
    assets::drawSprite(Set.frames[1], int16_t(40 + 60 * round), int16_t(20 + 90 * round));
    screen::fillBar(4, 2, 72, 6, 0);
  }
  Written = intoBack ? BackSlot : FrameSlot;
  screen::selectBlock(Written);
  w.write();
  screen::selectBlock(FrameSlot);
  screen::putBlock(BackSlot);
  FrameSeen.assign(screen::VBlockTable[FrameSlot].pixels, screen::VBlockTable[FrameSlot].pixels + kBytes);
  BackSeen.assign(screen::VBlockTable[BackSlot].pixels, screen::VBlockTable[BackSlot].pixels + kBytes);
}

const Write* Current = nullptr;
bool IntoBack = false;

TEST(PutChangesOnly, EveryWriteIntoEitherBlockIsPutBack) {
  Bytes sprite(24 * 30);
  for (size_t i = 0; i < sprite.size(); ++i) sprite[i] = uint8_t(i % 5 == 0 ? 0 : 200 + i % 50);
  Bytes picture;
  for (int i = 0; i < 8; ++i) picture.push_back(uint8_t(30 + i));
  const auto folder = headless::scratch(
      "screen", {{"s.spr", fixtures::sprites({{24, 30, sprite}})}, {"p.pcx", fixtures::picture(4, 2, 1, 4, picture)}});
  Bytes a(kBytes);
  for (int i = 0; i < kBytes; ++i) a[size_t(i)] = patternA(i);
  for (const bool intoBack : {false, true}) {
    for (const Write& w : kWrites) {
      Current = &w;
      IntoBack = intoBack;
      const auto run = headless::runInProcess([] { runCase(*Current, IntoBack); }, {.folder = folder});
      const char* where = intoBack ? " into the background" : " into the frame";
      ASSERT_EQ(run.exitCode, 0) << w.what << where << ": " << run.finalText;
      // The frame is a plain copy of the background, whatever was written.
      EXPECT_TRUE(FrameSeen == BackSeen) << w.what << where;
      // A write into the frame leaves the background as it was taken.
      if (!intoBack) {
        EXPECT_TRUE(BackSeen == a) << w.what << where;
      }
      // A write into the background changed it (or the case shows nothing).
      if (intoBack) {
        EXPECT_FALSE(BackSeen == a) << w.what << where;
      }
    }
  }
}

}  // namespace
