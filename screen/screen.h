// SPDX-License-Identifier: GPL-2.0-or-later
// The screen library: display mode and fades, virtual blocks, lines and bars, guarded allocation.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace screen {

// A string of at most 255 characters: a length byte and the characters.
// File names and messages travel in this form; longer text is cut.
struct CountedString {
  uint8_t length = 0;
  char chars[255] = {};

  CountedString() = default;
  CountedString(std::string_view s) {  // NOLINT: implicit, as a string literal converts
    length = uint8_t(s.size() > 255 ? 255 : s.size());
    std::memcpy(chars, s.data(), length);
  }
  CountedString(const char* s) : CountedString(std::string_view(s)) {}
  std::string_view view() const { return {chars, length}; }
};

// --- Display mode and palette fades ---------------------------------------------

// 256 entries of red, green, blue, each 0..63.
struct Palette {
  uint8_t rgb[768] = {};
};
// The current Palette of the program: pictures fill it, setPalette and the fades read it.
extern Palette CurrentPalette;
// BIOS tick count taken at the last fade step of any fade; 0 at program start.
extern int32_t LastFadeTick;

bool openGraphics();
void closeGraphics();
void uploadDac(const uint8_t (&table)[768]);
void setBlackPalette();
void setPalette();
void fadeIn();
void fadeOut();

// --- Virtual blocks ---------------------------------------------------------------

struct VBlock {
  uint8_t free = 0;
  int16_t x = 0;
  int16_t y = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t* pixels = nullptr;
};
inline constexpr int kVBlockSlots = 20;
inline constexpr uint8_t ScreenSlot = 1;
// Slots 1..20; index 0 is unused.
extern VBlock VBlockTable[kVBlockSlots + 1];

struct DrawTargetRecord {
  uint8_t* pixels = nullptr;
  uint16_t width = 0;
  uint16_t height = 0;
};
// The current drawing target; at program start the screen (A000:0000, 320, 200).
extern DrawTargetRecord DrawTarget;

void initBlocks();
// Puts the palette, fade, block and target records back as a program finds
// them at its start, for a program run again in the same process.
void resetRecords();
void newBlock(uint8_t& slot, uint16_t width, uint16_t height);
void freeBlock(const uint8_t& slot);
void selectBlock(uint8_t slot);
void putBlock(uint8_t slot);
void getBlock(uint8_t slot);
void getBlockAt(uint8_t slot, int16_t x, int16_t y);
// For a writer of a block's pixels other than the calls here and the
// DrawTarget's writers (target.h): the whole block counts as changed.
void noteBlockWritten(uint8_t slot);

// --- Line and bar drawing ----------------------------------------------------------

void drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void fillBar(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);

// --- Guarded allocation and fatal stop -----------------------------------------------

void guardedAlloc(uint8_t*& address, uint16_t size);
[[noreturn]] void fatalStop(const CountedString& message);

}  // namespace screen
