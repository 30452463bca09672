// SPDX-License-Identifier: GPL-2.0-or-later
// Virtual blocks: the table of numbered pixel buffers, the drawing target, and copies between them, put only where changed.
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

namespace {

constexpr uint32_t kLargestBlockBytes = 0xFFFF;

// What a block's pixels are against the block they were last filled from
// whole by putBlock: the same but for the columns written in each row since.
// A putBlock of that block, unchanged since (same generation), into this one
// then copies only those. Every write the library sees into a block gives it
// a new generation; generations come from one counter, so a slot freed and
// taken again never matches an old record. The screen slot is display
// memory, which the machine and the programs write directly: it is never
// recorded, so a put onto it or from it always copies everything.
constexpr int32_t kRecordedRows = 256;
struct Changes {
  uint8_t source = 0;  // 0: none, every put into the block copies everything
  uint64_t sourceGeneration = 0;
  uint64_t generation = 0;
  int32_t firstRow = 0;  // rows [firstRow, endRow) hold the written spans
  int32_t endRow = 0;
  uint16_t left[kRecordedRows] = {};  // columns [left, right) of each row; left >= right: none
  uint16_t right[kRecordedRows] = {};
};
Changes Recorded[kVBlockSlots + 1];
uint64_t NextGeneration = 1;

bool recordable(uint8_t slot) {
  const VBlock& block = VBlockTable[slot];
  return slot != ScreenSlot && slot >= 1 && slot <= kVBlockSlots && block.free == 0 && block.pixels != nullptr &&
         block.width > 0 && block.height > 0 && block.height <= kRecordedRows;
}

void clearSpans(Changes& c) {
  for (int32_t row = c.firstRow; row < c.endRow; ++row) c.left[row] = c.right[row] = 0;
  c.firstRow = c.endRow = 0;
}

// The block's pixels changed in ways not recorded: nothing is assumed of them.
void forget(uint8_t slot) {
  Changes& c = Recorded[slot];
  clearSpans(c);
  c.source = 0;
  c.generation = NextGeneration++;
}

// Columns [left, right) of rows [top, bottom) of the block, already cut to it, are written.
void noteSpan(uint8_t slot, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Changes& c = Recorded[slot];
  c.generation = NextGeneration++;
  if (c.source == 0) return;
  if (!recordable(slot)) {
    forget(slot);
    return;
  }
  // Rows outside [firstRow, endRow) hold no span.
  if (c.firstRow >= c.endRow) {
    c.firstRow = top;
    c.endRow = bottom;
  } else {
    c.firstRow = std::min(c.firstRow, top);
    c.endRow = std::max(c.endRow, bottom);
  }
  for (int32_t row = top; row < bottom; ++row) {
    if (c.left[row] >= c.right[row]) {
      c.left[row] = uint16_t(left);
      c.right[row] = uint16_t(right);
    } else {
      c.left[row] = uint16_t(std::min<int32_t>(c.left[row], left));
      c.right[row] = uint16_t(std::max<int32_t>(c.right[row], right));
    }
  }
}

// The slot whose block the DrawTarget is, exactly; 0 when none.
uint8_t targetSlot() {
  for (uint8_t slot = 2; slot <= kVBlockSlots; ++slot) {
    const VBlock& block = VBlockTable[slot];
    if (block.free == 0 && block.pixels != nullptr && block.pixels == DrawTarget.pixels &&
        block.width == DrawTarget.width && block.height == DrawTarget.height)
      return slot;
  }
  return 0;
}

}  // namespace

void resetRecords() {
  CurrentPalette = {};
  LastFadeTick = 0;
  for (VBlock& block : VBlockTable) block = {};
  for (uint8_t slot = 0; slot <= kVBlockSlots; ++slot) forget(slot);
  DrawTarget = {nullptr, platform::kScreenWidth, platform::kScreenHeight};
}

void noteTargetWritten(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, int32_t(DrawTarget.width));
  bottom = std::min(bottom, int32_t(DrawTarget.height));
  if (left >= right || top >= bottom || DrawTarget.pixels == nullptr) return;
  const uint8_t* first = DrawTarget.pixels;
  const uint8_t* end = first + size_t(DrawTarget.width) * DrawTarget.height;
  for (uint8_t slot = 2; slot <= kVBlockSlots; ++slot) {
    const VBlock& block = VBlockTable[slot];
    if (block.free != 0 || block.pixels == nullptr) continue;
    const uint8_t* blockEnd = block.pixels + size_t(block.width) * block.height;
    if (block.pixels >= end || blockEnd <= first) continue;
    if (block.pixels == first && block.width == DrawTarget.width && block.height == DrawTarget.height)
      noteSpan(slot, left, top, right, bottom);
    else
      forget(slot);  // a target laid over part of a block, or a block over part of it
  }
}

void noteBlockWritten(uint8_t slot) {
  if (slot >= 1 && slot <= kVBlockSlots) forget(slot);
}

namespace {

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
void copyRows(uint8_t slot, int32_t x, int32_t y, Direction direction) {
  const VBlock& block = VBlockTable[slot];
  const Overlap o = overlapWithTarget(block, x, y);
  if (o.empty()) return;
  if (direction == Direction::BlockToTarget)
    noteTargetWritten(o.left, o.top, o.right, o.bottom);
  else
    noteSpan(slot, o.left - x, o.top - y, o.right - x, o.bottom - y);
  const size_t bytes = size_t(o.right - o.left);
  uint8_t* inBlock = block.pixels + size_t(o.top - y) * block.width + size_t(o.left - x);
  uint8_t* inTarget = targetPixelsToRead() + size_t(o.top) * DrawTarget.width + size_t(o.left);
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

// The slot of the target's block when the block in `slot`, put at (0, 0),
// covers it whole and both are recorded; 0 when not (a put then only notes
// what it wrote).
uint8_t coveredWholeBy(uint8_t slot) {
  const uint8_t into = targetSlot();
  if (into == 0 || into == slot || !recordable(into) || !recordable(slot)) return 0;
  const VBlock& from = VBlockTable[slot];
  const VBlock& to = VBlockTable[into];
  if (from.x != 0 || from.y != 0 || from.width != to.width || from.height != to.height) return 0;
  return into;
}

// A put of the block in `slot` over the block in `into`, which it covers
// whole, when that was filled from it and neither changed since but for the
// recorded spans: only those are copied. False when the shortcut does not apply.
bool putChangesOnly(uint8_t slot, uint8_t into) {
  Changes& c = Recorded[into];
  if (c.source != slot || c.sourceGeneration != Recorded[slot].generation) return false;
  const VBlock& from = VBlockTable[slot];
  const VBlock& to = VBlockTable[into];
  for (int32_t row = c.firstRow; row < c.endRow; ++row) {
    if (c.left[row] >= c.right[row]) continue;
    const size_t at = size_t(row) * to.width + c.left[row];
    std::memcpy(to.pixels + at, from.pixels + at, size_t(c.right[row] - c.left[row]));
  }
  clearSpans(c);
  c.generation = NextGeneration++;
  return true;
}

// After a put of the block in `slot` over the block in `into`, which it
// covers whole: that block is now its copy.
void noteFilledFrom(uint8_t slot, uint8_t into) {
  Changes& c = Recorded[into];
  clearSpans(c);
  c.source = slot;
  c.sourceGeneration = Recorded[slot].generation;
  c.generation = NextGeneration++;
}

}  // namespace

void initBlocks() {
  for (uint8_t slot = 0; slot <= kVBlockSlots; ++slot) forget(slot);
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
  forget(found);
}

void freeBlock(const uint8_t& slot) {
  VBlock& block = VBlockTable[slot];
  platform::dos::heapFree(block.pixels, uint16_t(block.width * block.height));
  block.free = 1;
  forget(slot);
}

void selectBlock(uint8_t slot) {
  const VBlock& block = VBlockTable[slot];
  DrawTarget.pixels = block.pixels;
  DrawTarget.width = block.width;
  DrawTarget.height = block.height;
}

void putBlock(uint8_t slot) {
  const uint8_t covered = coveredWholeBy(slot);
  if (covered != 0 && putChangesOnly(slot, covered)) return;
  const VBlock& block = VBlockTable[slot];
  copyRows(slot, block.x, block.y, Direction::BlockToTarget);
  if (covered != 0) noteFilledFrom(slot, covered);
}

void getBlock(uint8_t slot) {
  const VBlock& block = VBlockTable[slot];
  copyRows(slot, block.x, block.y, Direction::TargetToBlock);
}

void getBlockAt(uint8_t slot, int16_t x, int16_t y) { copyRows(slot, x, y, Direction::TargetToBlock); }

}  // namespace screen
