// SPDX-License-Identifier: GPL-2.0-or-later
// Virtual blocks: slot numbering and exhaustion, and copies to and from the target, clipped at its edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/host.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "tests/support/on_pc.h"

namespace {

// Exercises the virtual block table from both ends. The first tests run a small program through
// headless::runInProcess and then check what it left in static variables, its exit code and its
// final text. The clipping and overlap tests start no program: they point DrawTarget and table
// entry 2 straight at vectors they own, so they can choose target size, position and pixels
// freely. Expected pictures there are built by a plain per-pixel loop and compared whole, which
// also catches writes to pixels that should have stayed as they were.
std::vector<uint8_t> Slots;

TEST(Blocks, SlotsCountFromTwoAndAFreedSlotIsTakenAgain) {
  const auto run = headless::runInProcess(
      [] {
        screen::initBlocks();
        Slots.clear();
        uint8_t slot = 0;
        for (int i = 0; i < 19; ++i) {
          screen::newBlock(slot, 16, 4);
          Slots.push_back(slot);
        }
        // With 2 and 4 to 20 still taken, 3 is the one slot left, so the next request has to
        // return it.
        screen::freeBlock(3);
        screen::newBlock(slot, 16, 4);
        Slots.push_back(slot);
      },
      {.folder = headless::scratch("screen")});
  ASSERT_EQ(run.exitCode, 0) << run.finalText;
  std::vector<uint8_t> expected;
  for (uint8_t s = 2; s <= 20; ++s) expected.push_back(s);
  expected.push_back(3);
  EXPECT_EQ(Slots, expected);
}

struct Stop {
  const char* what;
  void (*program)();
  const char* message;
};

TEST(Blocks, StopsWithAMessageWhenNoSlotOrTooLarge) {
  const Stop stops[] = {
      {"twentieth block",
       [] {
         screen::initBlocks();
         uint8_t slot;
         // Slots 2 to 20 serve nineteen requests; the twentieth finds none and ends the program.
         for (int i = 0; i < 20; ++i) screen::newBlock(slot, 8, 8);
       },
       "Not enough VBlocks"},
      {"65536 bytes",
       [] {
         screen::initBlocks();
         uint8_t slot;
         // 256 x 256 is 65536, one more than 16 bits can count.
         screen::newBlock(slot, 256, 256);
       },
       "VBlock too large"},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.what);
    const auto run = headless::runInProcess(
        [&] {
          // Graphics mode is entered first so that the text mode checked after the run shows the
          // stop switched back.
          screen::openGraphics();
          s.program();
        },
        {.folder = headless::scratch("screen")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.firstLine(), s.message);
    EXPECT_EQ(platform::host::videoMode(), platform::kModeText80x25);
  }
}

TEST(Blocks, PutBlockOfTheScreenSizeCopiesTheWholeScreenAndGetBlockAtTakesItBack) {
  static std::vector<uint8_t> onScreen, gotBack;
  const auto run = headless::runInProcess(
      [] {
        screen::initBlocks();
        uint8_t a, b;
        screen::newBlock(a, 320, 200);
        screen::newBlock(b, 320, 200);
        // Adding the row number makes rows differ: pixel 0 is 0, while pixel 320, the start of row
        // 1, is 2241 mod 256 = 193.
        for (int i = 0; i < 64000; ++i) screen::VBlockTable[a].pixels[i] = uint8_t(i * 7 + i / 320);
        screen::putBlock(a);
        onScreen.assign(platform::graphicsWindow(), platform::graphicsWindow() + 64000);
        screen::getBlockAt(b, 0, 0);
        gotBack.assign(screen::VBlockTable[b].pixels, screen::VBlockTable[b].pixels + 64000);
      },
      {.folder = headless::scratch("screen")});
  ASSERT_EQ(run.exitCode, 0) << run.finalText;
  for (int i = 0; i < 64000; i += 997) ASSERT_EQ(onScreen[size_t(i)], uint8_t(i * 7 + i / 320)) << i;
  EXPECT_EQ(gotBack, onScreen);
}

// A block placed at (x, y) on a 6 x 5 target: what a copy in either
// direction leaves, worked out pixel by pixel.
struct Placement {
  int16_t x, y;
  uint16_t width, height;
};

constexpr int kTargetWidth = 6, kTargetHeight = 5;

bool insideTarget(int x, int y) { return x >= 0 && x < kTargetWidth && y >= 0 && y < kTargetHeight; }

TEST(Blocks, CopiesTakeOnlyThePartOfABlockInsideTheTarget) {
  // Covers each edge crossed, blocks just touching an edge from outside, empty sizes, and 8x7 at
  // -1,-1, which overhangs the target on all four sides.
  const Placement placements[] = {
      {1, 1, 3, 2},  {0, 0, 6, 5}, {-1, 0, 3, 2},  {5, 3, 3, 2}, {2, -1, 3, 2}, {0, 4, 3, 2},      {6, 0, 3, 2},
      {-3, 0, 3, 2}, {0, 5, 3, 2}, {-1, -1, 8, 7}, {2, 2, 0, 3}, {2, 2, 3, 0},  {-300, 9, 40, 40},
  };
  for (const Placement& p : placements) {
    SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << " at " << p.x << "," << p.y);
    std::vector<uint8_t> target(kTargetWidth * kTargetHeight);
    std::vector<uint8_t> block(size_t(p.width) * p.height);
    // Target bytes run from 100 to 129 and block bytes from 1 to 90, so a wrong pixel tells which
    // side it came from.
    for (size_t i = 0; i < target.size(); ++i) target[i] = uint8_t(100 + i);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(1 + i % 90);
    const std::vector<uint8_t> target0 = target, block0 = block;
    screen::DrawTarget = {target.data(), kTargetWidth, kTargetHeight};
    screen::VBlockTable[2] = {0, p.x, p.y, p.width, p.height, block.data()};

    screen::putBlock(2);
    std::vector<uint8_t> expected = target0;
    for (int r = 0; r < p.height; ++r)
      for (int c = 0; c < p.width; ++c)
        if (insideTarget(p.x + c, p.y + r))
          expected[size_t((p.y + r) * kTargetWidth + p.x + c)] = block0[size_t(r * p.width + c)];
    EXPECT_EQ(target, expected) << "putBlock";

    // Block pixels outside the target must keep their old values. At -1,0 a 3x2 block keeps column
    // 0 and takes target columns 0 and 1 into its columns 1 and 2.
    expected = block0;
    for (int r = 0; r < p.height; ++r)
      for (int c = 0; c < p.width; ++c)
        if (insideTarget(p.x + c, p.y + r))
          expected[size_t(r * p.width + c)] = target0[size_t((p.y + r) * kTargetWidth + p.x + c)];
    // getBlock goes first because it needs the position in the entry, which the getBlockAt pass
    // overwrites.
    for (const bool at : {false, true}) {
      // Assigning vectors of equal size reuses their storage, so the pointers in DrawTarget and
      // the table stay good.
      target = target0;
      block = block0;
      if (at) {
        // The stored position is zeroed so that only the arguments can lead getBlockAt to the
        // right place.
        screen::VBlockTable[2].x = screen::VBlockTable[2].y = 0;
        screen::getBlockAt(2, p.x, p.y);
      } else {
        screen::getBlock(2);
      }
      EXPECT_EQ(block, expected) << (at ? "getBlockAt" : "getBlock");
      EXPECT_EQ(target, target0) << "the target is left as it was";
    }
  }
  // The entry would otherwise keep pointing at a vector that no longer exists.
  screen::VBlockTable[2] = {};
}

// A block whose pixels are the target's own, as wide as it, put one row
// further down or up: rows move in turn from the top, so going down every
// row repeats the block's first row, and going up the rows shift by one.
TEST(Blocks, ABlockPutOntoItselfMovesItsRowsInTurn) {
  for (const int16_t y : {int16_t(1), int16_t(-1)}) {
    SCOPED_TRACE(y);
    std::vector<uint8_t> target(kTargetWidth * kTargetHeight);
    for (size_t i = 0; i < target.size(); ++i) target[i] = uint8_t(i);
    const std::vector<uint8_t> target0 = target;
    screen::DrawTarget = {target.data(), kTargetWidth, kTargetHeight};
    screen::VBlockTable[2] = {0, 0, y, kTargetWidth, kTargetHeight, target.data()};
    screen::putBlock(2);
    std::vector<uint8_t> expected = target0;
    for (int row = 0; row < kTargetHeight; ++row) {
      // Going down, target rows end as 0,0,0,0,0, since each row read was just overwritten; going
      // up they end as 1,2,3,4,4, since row 4 is never written.
      const int from = y > 0 ? 0 : row;  // the block's row as it stands when its turn comes
      for (int c = 0; c < kTargetWidth && row + y >= 0 && row + y < kTargetHeight; ++c)
        expected[size_t((row + y) * kTargetWidth + c)] = target0[size_t(from * kTargetWidth + c)];
    }
    EXPECT_EQ(target, expected);
  }
  screen::VBlockTable[2] = {};
}

}  // namespace
