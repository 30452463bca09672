// SPDX-License-Identifier: GPL-2.0-or-later
// Virtual blocks: the table of numbered pixel buffers, the drawing target, and copies between them.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/program_image.h"
#include "screen/screen.h"
#include "screen/target.h"

namespace screen {

VBlock VBlockTable[kVBlockSlots + 1];
DrawTargetRecord DrawTarget{nullptr, platform::kScreenWidth, platform::kScreenHeight};
const platform::LoadTimeValues kLoadTimeValues{VBlockTable, DrawTarget};

void resetRecords() {
  CurrentPalette = {};
  LastFadeTick = 0;
  for (VBlock& block : VBlockTable) block = {};
  DrawTarget = {nullptr, platform::kScreenWidth, platform::kScreenHeight};
}

namespace {

constexpr uint32_t kLargestBlockBytes = 0xFFFF;

// The part of a block placed at (x, y) that lies inside the DrawTarget:
// target columns and rows [left, right) x [top, bottom).
struct Overlap {
  int32_t left, top, right, bottom;
  bool empty() const { return left >= right || top >= bottom; }
};

Overlap overlapWithTarget(const VBlock& block, int32_t x, int32_t y) {
  return {std::max(x, 0), std::max(y, 0), std::min(x + int32_t(block.width), int32_t(DrawTarget.width)),
          std::min(y + int32_t(block.height), int32_t(DrawTarget.height))};
}

enum class Direction : uint8_t { BlockToTarget, TargetToBlock };

// Row moves between the block and the target with the block at (x, y). The
// block is clipped to the target, so only the part of it inside is copied; a
// block may be put onto itself, hence memmove.
void copyRows(const VBlock& block, int32_t x, int32_t y, Direction direction) {
  const Overlap o = overlapWithTarget(block, x, y);
  if (o.empty()) return;
  const size_t bytes = size_t(o.right - o.left);
  uint8_t* inBlock = block.pixels + size_t(o.top - y) * block.width + size_t(o.left - x);
  uint8_t* inTarget = targetPixels() + size_t(o.top) * DrawTarget.width + size_t(o.left);
  // Rows that lie back to back in both buffers move as one block, unless the
  // block is put onto itself further on, where rows moved in turn read rows already moved.
  if (bytes == block.width && bytes == DrawTarget.width) {
    const size_t all = bytes * size_t(o.bottom - o.top);
    uint8_t* to = direction == Direction::BlockToTarget ? inTarget : inBlock;
    const uint8_t* from = direction == Direction::BlockToTarget ? inBlock : inTarget;
    if (to <= from || to >= from + all) {
      std::memmove(to, from, all);
      return;
    }
  }
  for (int32_t row = o.top; row < o.bottom; ++row) {
    if (direction == Direction::BlockToTarget)
      std::memmove(inTarget, inBlock, bytes);
    else
      std::memmove(inBlock, inTarget, bytes);
    inBlock += block.width;
    inTarget += DrawTarget.width;
  }
}

}  // namespace

void initBlocks() {
  for (int slot = 1; slot <= kVBlockSlots; ++slot) VBlockTable[slot].free = 1;
  VBlock& screenSlot = VBlockTable[ScreenSlot];
  screenSlot.free = 0;
  screenSlot.width = platform::kScreenWidth;
  screenSlot.height = platform::kScreenHeight;
  screenSlot.pixels = platform::graphicsWindow();
  selectBlock(ScreenSlot);
}

void newBlock(uint8_t& slot, uint16_t width, uint16_t height) {
  uint8_t found = 1;
  while (found <= kVBlockSlots && VBlockTable[found].free == 0) ++found;
  if (found > kVBlockSlots) fatalStop("Not enough VBlocks");
  slot = found;
  VBlock& block = VBlockTable[found];
  block.free = 0;
  block.width = width;
  block.height = height;
  // A buffer holds at most 65,535 bytes; a larger block could not hold its rows.
  if (uint32_t(width) * height > kLargestBlockBytes) fatalStop("VBlock too large");
  guardedAlloc(block.pixels, uint16_t(width * height));
}

void freeBlock(const uint8_t& slot) {
  VBlock& block = VBlockTable[slot];
  platform::dos::heapFree(block.pixels, uint16_t(block.width * block.height));
  block.free = 1;
}

void selectBlock(uint8_t slot) {
  const VBlock& block = VBlockTable[slot];
  DrawTarget.pixels = block.pixels;
  DrawTarget.width = block.width;
  DrawTarget.height = block.height;
}

void putBlock(uint8_t slot) {
  const VBlock& block = VBlockTable[slot];
  copyRows(block, block.x, block.y, Direction::BlockToTarget);
}

void getBlock(uint8_t slot) {
  const VBlock& block = VBlockTable[slot];
  copyRows(block, block.x, block.y, Direction::TargetToBlock);
}

void getBlockAt(uint8_t slot, int16_t x, int16_t y) { copyRows(VBlockTable[slot], x, y, Direction::TargetToBlock); }

}  // namespace screen
