// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA: display modes 3 and 13h, the DAC, the raster's retrace bit and the video BIOS.
//
// Ports: 3C8h DAC write index, 3C7h DAC read index (read: DAC state), 3C9h DAC
// data (red, green, blue in turn, 6 bits each; the index moves on after blue
// and wraps from 255 to 0), 3DAh input status 1 (bits 3 and 0 set during the
// vertical retrace). The raster runs at 25.175 MHz / 800 dots / 449 lines
// (70.086 Hz) from virtual time 0; the retrace covers lines 412 and 413.
// INT 10h: the functions listed at platform::interrupt (pc.h).
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/byte_order.h"
#include "platform/internal.h"

namespace platform::video {
namespace {

// Raster lines per timer clock, as a fraction: the dot clock over the dots of a line and the timer's clock.
constexpr uint64_t kLineNumerator = kVgaDotClockHz;
constexpr uint64_t kLineDenominator = uint64_t(kTimerInputClockHz) * kVgaDotsPerLine;

uint8_t gMode = kModeText80x25;
uint8_t gDac[kDacBytes];
uint8_t gWriteIndex = 0, gWriteComponent = 0;
uint8_t gReadIndex = 0, gReadComponent = 0;
bool gDacReading = false;
int gCursorColumn = 0, gCursorRow = 0;
bool gVga = true;
int gScanLines = 2;          // text modes' scan lines: 0 200, 1 350, 2 400
int gScanLinesRequest = -1;  // chosen by INT 10h AH=12h BL=30h for the next text mode set

// The 16 colours of the text modes and the EGA colours of the default palette.
constexpr uint8_t kTextColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};
constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
// The five levels of each hue block of the default 256-colour palette:
// high, medium and low intensity, each at high, medium and low saturation.
constexpr uint8_t kHueLevels[9][5] = {
    {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}, {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28},
    {20, 22, 24, 26, 28}, {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};
// The 24 hues as level numbers of red, green and blue: blue to magenta to red
// to yellow to green to cyan and back towards blue.
constexpr uint8_t kHues[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};

void loadDefaultPalette(uint8_t mode) {
  std::memset(gDac, 0, sizeof gDac);
  std::memcpy(gDac, kTextColours, sizeof kTextColours);
  if (mode != kModeVga320x200) return;
  for (int i = 0; i < 16; ++i) std::memset(gDac + (16 + i) * 3, kGreys[i], 3);
  for (int block = 0; block < 9; ++block)
    for (int hue = 0; hue < 24; ++hue)
      for (int c = 0; c < 3; ++c) gDac[(32 + block * 24 + hue) * 3 + c] = kHueLevels[block][kHues[hue][c]];
}

// In 128 bits: the products pass 64 bits after about a week of virtual time.
// Until then the same quotient in 64 bits, which a retrace poll asks for
// at every look (a 128-bit division is a call of its own).
using Wide = unsigned __int128;
constexpr uint64_t kLineProductFitsBelow = UINT64_MAX / kLineNumerator;
uint64_t lineAt(uint64_t clock) {
  if (clock < kLineProductFitsBelow) return clock * kLineNumerator / kLineDenominator;
  return uint64_t(Wide(clock) * kLineNumerator / kLineDenominator);
}
constexpr uint64_t kClockProductFitsBelow = (UINT64_MAX - kLineNumerator) / kLineDenominator;
uint64_t clockOfLine(uint64_t line) {
  if (line < kClockProductFitsBelow) return (line * kLineDenominator + kLineNumerator - 1) / kLineNumerator;
  return uint64_t((Wide(line) * kLineDenominator + kLineNumerator - 1) / kLineNumerator);
}

uint8_t* textCells() { return memory::base() + kTextSegment * 16; }
uint8_t* pixels() { return memory::base() + kGraphicsSegment * 16; }

// Blanks in light grey on black, as a text mode set leaves them.
void clearTextMemory() {
  for (uint32_t i = 0; i < kTextWindowBytes; i += 2) {
    textCells()[i] = ' ';
    textCells()[i + 1] = 0x07;
  }
}

int columns() { return gMode == kModeVga320x200 ? kScreenWidth / 8 : kTextColumns; }

// Offset in the graphics window of a scan line of a mode 13h character cell.
// Kept as the VGA BIOS has it: the column is not checked, so a cell past the
// right edge (the run-time's text window stays 80 columns wide) lands lower down.
uint32_t cellLineOffsetWithUncheckedColumnQuirk(int column, int row, int line) {
  return uint32_t((row * 8 + line) * kScreenWidth + column * 8);
}

// Draws an 8 x 8 character in a colour on black; nothing lands outside the window.
void drawGlyph(int column, int row, uint8_t ch, uint8_t colour) {
  const uint8_t* glyph = font::glyph8x8(ch);
  for (int line = 0; line < 8; ++line) {
    const uint32_t start = cellLineOffsetWithUncheckedColumnQuirk(column, row, line);
    for (int x = 0; x < 8; ++x) {
      const uint32_t at = start + uint32_t(x);
      if (at < kGraphicsWindowBytes) pixels()[at] = (glyph[line] & (0x80 >> x)) ? colour : 0;
    }
  }
}

void scrollUp(uint8_t fillAttribute) {
  if (gMode == kModeVga320x200) {
    constexpr uint32_t kRowBytes = kScreenWidth * 8;
    std::memmove(pixels(), pixels() + kRowBytes, kScreenBytes - kRowBytes);
    std::memset(pixels() + kScreenBytes - kRowBytes, 0, kRowBytes);
    return;
  }
  constexpr uint32_t kRowBytes = kTextColumns * 2;
  std::memmove(textCells(), textCells() + kRowBytes, kTextScreenBytes - kRowBytes);
  for (uint32_t i = kTextScreenBytes - kRowBytes; i < kTextScreenBytes; i += 2) {
    textCells()[i] = ' ';
    textCells()[i + 1] = fillAttribute;
  }
}

void teletype(uint8_t ch, uint8_t colour) {
  switch (ch) {
    case 7: return;
    case 8:
      if (gCursorColumn > 0) --gCursorColumn;
      return;
    case 10: break;
    case 13: gCursorColumn = 0; return;
    default:
      if (gMode == kModeVga320x200) {
        drawGlyph(gCursorColumn, gCursorRow, ch, colour);
      } else {
        textCells()[(gCursorRow * kTextColumns + gCursorColumn) * 2] = ch;
      }
      if (++gCursorColumn < columns()) return;
      gCursorColumn = 0;
      break;
  }
  if (++gCursorRow >= kTextRows) {
    gCursorRow = kTextRows - 1;
    const uint8_t attribute = textCells()[(gCursorRow * kTextColumns + gCursorColumn) * 2 + 1];
    scrollUp(attribute);
  }
}

// The functionality and state record of INT 10h AH=1Bh.
void functionalityState(Regs& r) {
  uint8_t* out = farPointer(r.es, r.di, 64);
  r.setAl(0x1B);
  if (!out) return;
  std::memset(out, 0, 64);
  out[0] = uint8_t(kStaticFunctionalityOffset);
  out[1] = uint8_t(kStaticFunctionalityOffset >> 8);
  out[2] = uint8_t(kRomSegment);
  out[3] = uint8_t(kRomSegment >> 8);
  out[4] = gMode;
  out[5] = uint8_t(columns());
  const uint16_t pageBytes = gMode == kModeVga320x200 ? 0 : 4096;
  out[7] = uint8_t(pageBytes);
  out[8] = uint8_t(pageBytes >> 8);
  out[11] = uint8_t(gCursorColumn);
  out[12] = uint8_t(gCursorRow);
  out[34] = kTextRows;
  out[35] = gMode == kModeVga320x200 ? 8 : 16;  // character height in scan lines
  out[37] = 0x08;                               // active display: VGA, analogue colour
  out[39] = gMode == kModeVga320x200 ? 0 : 16;  // colours, a word: 16, or 256 in mode 13h
  out[40] = gMode == kModeVga320x200 ? 1 : 0;
  out[41] = gMode == kModeVga320x200 ? 1 : 8;  // display pages
  out[42] = uint8_t(gScanLines);               // 0: 200, 1: 350, 2: 400 scan lines
}

// --- The display's hash ---------------------------------------------------------------
//
// A word-at-a-time multiply-xorshift hash over the mode, the visible memory and
// the DAC. It is one chain from the first word to the last, so a refresh that
// hashes again what it hashed before, or only its tail changed, would pay for
// the whole 64,000 bytes: the hash keeps the bytes it last hashed and the
// chain's state at the start of every stretch of kHashStretchBytes, and goes on
// from the first stretch that changed. A fade, which changes only the DAC,
// hashes the DAC's 768 bytes; an unchanged picture hashes nothing.

constexpr size_t kHashedBytesMax = kScreenBytes + kDacBytes;
constexpr uint64_t kHashWordMultiplier = 0xFF51AFD7ED558CCDull;
constexpr uint64_t kHashByteMultiplier = 0x100000001B3ull;

uint64_t hashSeed(uint8_t mode) { return 0x9E3779B97F4A7C15ull ^ mode; }
uint64_t hashFinal(uint64_t h) {
  h ^= h >> 29;
  return h * 0xC4CEB9FE1A85EC53ull;
}

// What a display was hashed from: its mode and memory size, and the bytes.
struct ByteMemo {
  bool valid = false;
  uint8_t mode = 0;
  size_t memoryBytes = 0;
  uint8_t bytes[kHashedBytesMax];  // the memory, then the DAC
  // Whether the memo holds a display of the current mode and this memory size.
  bool holds(size_t bytesOfMemory) const { return valid && mode == gMode && memoryBytes == bytesOfMemory; }
};

// The stretches of a display: the memory's, the last one shorter, then the
// DAC's (without the memory, only where they lie).
struct Stretch {
  const uint8_t* now;
  size_t at, bytes;  // where in the hashed bytes (memory, then DAC), and how many
};
class Stretches {
 public:
  Stretches(const uint8_t* memory, size_t memoryBytes)
      : count(ceilStretches(memoryBytes) + ceilStretches(kDacBytes)),
        memory_(memory),
        memoryBytes_(memoryBytes),
        memoryStretches_(ceilStretches(memoryBytes)) {}
  const size_t count;
  Stretch operator[](size_t k) const {
    if (k < memoryStretches_) {
      const size_t at = k * kHashStretchBytes;
      return {memory_ ? memory_ + at : nullptr, at, std::min(kHashStretchBytes, memoryBytes_ - at)};
    }
    const size_t at = (k - memoryStretches_) * kHashStretchBytes;
    return {gDac + at, memoryBytes_ + at, std::min(kHashStretchBytes, kDacBytes - at)};
  }

 private:
  static size_t ceilStretches(size_t bytes) { return (bytes + kHashStretchBytes - 1) / kHashStretchBytes; }
  const uint8_t* memory_;
  size_t memoryBytes_, memoryStretches_;
};
Stretches stretchesOf(const uint8_t* memory, size_t memoryBytes) { return {memory, memoryBytes}; }

// Where the first stretch that differs lies in [0, bytes) of two buffers
// (bytes when none): most refreshes change nothing, or only from some row on,
// so they are compared whole and then halved (whole stretches) until the
// stretch is found.
size_t firstDifferingStretchAt(const uint8_t* now, const uint8_t* before, size_t bytes) {
  size_t equal = 0, differs = bytes;  // bytes before `equal` are the same; a change lies before `differs`
  if (std::memcmp(now, before, bytes) == 0) return bytes;
  while (differs - equal > kHashStretchBytes) {
    const size_t half = equal + std::max<size_t>(1, (differs - equal) / 2 / kHashStretchBytes) * kHashStretchBytes;
    if (std::memcmp(now + equal, before + equal, half - equal) == 0)
      equal = half;
    else
      differs = half;
  }
  return equal;
}

// The first stretch whose bytes differ from those before (s.count when
// none). The bytes before lie in two buffers, split at a stretch's start:
// those before `split` at before, the rest at beforeTail.
size_t firstChangedStretch(const Stretches& s, const uint8_t* memory, size_t memoryBytes, const uint8_t* before,
                           size_t split, const uint8_t* beforeTail) {
  const auto previous = [&](size_t at) { return at < split ? before + at : beforeTail + (at - split); };
  const size_t head = std::min(split, memoryBytes);
  if (const size_t at = firstDifferingStretchAt(memory, before, head); at < head) return at / kHashStretchBytes;
  if (head < memoryBytes) {
    const size_t at = firstDifferingStretchAt(memory + head, previous(head), memoryBytes - head);
    if (at < memoryBytes - head) return (head + at) / kHashStretchBytes;
  }
  size_t first = (memoryBytes + kHashStretchBytes - 1) / kHashStretchBytes;  // the DAC's first
  while (first < s.count && std::memcmp(s[first].now, previous(s[first].at), s[first].bytes) == 0) ++first;
  return first;
}

// The same against a memo: 0 when it holds another mode or size.
size_t firstChangedStretch(const ByteMemo& m, const Stretches& s, const uint8_t* memory, size_t memoryBytes) {
  if (!m.holds(memoryBytes)) return 0;
  return firstChangedStretch(s, memory, memoryBytes, m.bytes, SIZE_MAX, nullptr);
}

// The chain over one stretch; with a memo, keeping the bytes in it as it goes
// (the chain's multiplies leave room for the stores). Bytes past the last
// whole word only at a buffer's end.
template <bool kKeep>
uint64_t mixStretch(uint64_t h, const uint8_t* p, uint8_t* memo, size_t bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if constexpr (kKeep) std::memcpy(memo + i, &w, 8);
    h = (h ^ byteorder::fromLe64(w)) * kHashWordMultiplier;
    h ^= h >> 32;
  }
  for (; i < bytes; ++i) {
    if constexpr (kKeep) memo[i] = p[i];
    h = (h ^ p[i]) * kHashByteMultiplier;
  }
  return h;
}

// Chains over stretches of the same length, side by side: each is bound by
// the latency of its multiplies, so a few go nearly as fast as one.
template <size_t kChains>
void mixStretches(uint64_t* const* h, const uint8_t* const* p, size_t bytes) {
  // The chains' states in registers, whatever the optimisation level unrolls by itself.
  uint64_t s[kChains];
#pragma GCC unroll 8
  for (size_t c = 0; c < kChains; ++c) s[c] = *h[c];
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
#pragma GCC unroll 8
    for (size_t c = 0; c < kChains; ++c) {
      s[c] = (s[c] ^ byteorder::le64(p[c] + i)) * kHashWordMultiplier;
      s[c] ^= s[c] >> 32;
    }
  }
  for (size_t c = 0; c < kChains; ++c) *h[c] = mixStretch<false>(s[c], p[c] + i, nullptr, bytes - i);
}

// The display's hash as host::displayHash gives it: the bytes last hashed and
// the chain's state before every stretch.
struct HashMemo : ByteMemo {
  uint64_t stateAt[kHashStretchesMax];  // the chain before each stretch
  uint64_t hash = 0;
};
HashMemo gHashMemo;
// The bytes the trace's frames last took (displayChange): those before
// tailFrom in the memo, the rest where the last change's bytes were placed
// (or in the memo too when there is no tail).
struct ChangeMemo : ByteMemo {
  const uint8_t* tail = nullptr;
  size_t tailFrom = 0;
};
ChangeMemo gChangeMemo;

}  // namespace

void reset(bool vga, bool mode13) {
  gVga = vga;
  gScanLines = 2;
  gScanLinesRequest = -1;
  gWriteIndex = gWriteComponent = gReadIndex = gReadComponent = 0;
  gDacReading = false;
  gHashMemo.valid = false;
  gChangeMemo.valid = false;
  gChangeMemo.tail = nullptr;
  gMode = kModeText80x25;
  loadDefaultPalette(gMode);
  clearTextMemory();
  gCursorColumn = gCursorRow = 0;
  // The static functionality table: modes 00h-07h, 0Dh-0Fh and 10h-13h.
  uint8_t* table = memory::base() + kRomSegment * 16 + kStaticFunctionalityOffset;
  std::memset(table, 0, 16);
  table[0] = 0xFF;
  table[1] = 0xE0;
  table[2] = mode13 ? 0x0F : 0x07;
  table[7] = 0x07;  // scan lines 200, 350 and 400 in text modes
}

void setMode(uint8_t request) {
  const uint8_t mode = request & 0x7F;
  const bool keepMemory = request & 0x80;
  if (mode != kModeText80x25 && mode != kModeVga320x200) return;
  gMode = mode;
  if (mode == kModeText80x25) {
    if (gScanLinesRequest >= 0) gScanLines = gScanLinesRequest;
    gScanLinesRequest = -1;
    if (!keepMemory) clearTextMemory();
  } else if (!keepMemory) {
    std::memset(pixels(), 0, kGraphicsWindowBytes);
  }
  loadDefaultPalette(mode);
  gCursorColumn = gCursorRow = 0;
  trace::event({clock::now(), trace::Mode{mode}});
}

uint8_t mode() { return gMode; }

void interrupt10(Regs& r) {
  switch (r.ah()) {
    case 0x00: setMode(r.al()); return;
    case 0x02:
      if (r.bh() == 0) setCursor(std::min<int>(r.dx & 0xFF, 79), std::min<int>(r.dx >> 8, 24));
      return;
    case 0x03:
      r.dx = uint16_t(gCursorRow << 8 | gCursorColumn);
      r.cx = 0x0607;
      return;
    case 0x09:
      for (uint16_t i = 0; i < r.cx; ++i) {
        const int at = gCursorColumn + i;
        if (gMode == kModeVga320x200) {
          drawGlyph(at, gCursorRow, r.al(), r.bl());
        } else if (gCursorRow * kTextColumns + at < kTextColumns * kTextRows) {
          textCells()[(gCursorRow * kTextColumns + at) * 2] = r.al();
          textCells()[(gCursorRow * kTextColumns + at) * 2 + 1] = r.bl();
        }
      }
      return;
    case 0x0E: teletype(r.al(), r.bl()); return;
    case 0x0F:
      r.ax = uint16_t(columns() << 8 | gMode);
      r.setBh(0);
      return;
    case 0x12:
      if (r.bl() == 0x30) {
        if (r.al() <= 2) gScanLinesRequest = r.al();
        r.setAl(0x12);
      }
      return;
    case 0x1A:
      if (r.al() == 0x00 && gVga) {
        r.setAl(0x1A);
        r.bx = 0x0008;  // VGA with analogue colour display, no second display
      }
      return;
    case 0x1B:
      if (r.bx == 0) functionalityState(r);
      return;
    default: return;
  }
}

namespace {

// One byte to port 3C9h: the next component of the entry being written.
void writeDacData(uint8_t value) {
  gDac[gWriteIndex * 3 + gWriteComponent] = value & 0x3F;
  if (++gWriteComponent == 3) {
    gWriteComponent = 0;
    ++gWriteIndex;  // wraps from 255 to 0
  }
}

}  // namespace

uint8_t inPort(uint16_t port) {
  switch (port) {
    case kPortInputStatus1: return inRetrace(clock::now()) ? (kInputStatusRetraceBit | 1) : 0;
    case kPortDacWriteIndex: return gWriteIndex;
    case kPortDacReadIndex: return gDacReading ? 3 : 0;
    case kPortDacData: {
      const uint8_t v = gDac[gReadIndex * 3 + gReadComponent];
      if (++gReadComponent == 3) {
        gReadComponent = 0;
        ++gReadIndex;
      }
      return v;
    }
    default: return 0xFF;
  }
}

void outPort(uint16_t port, uint8_t value) {
  switch (port) {
    case kPortDacWriteIndex:
      gWriteIndex = value;
      gWriteComponent = 0;
      gDacReading = false;
      return;
    case kPortDacReadIndex:
      gReadIndex = value;
      gReadComponent = 0;
      gDacReading = true;
      return;
    case kPortDacData: writeDacData(value); return;
    default: return;
  }
}

void outPortBlock(uint16_t port, const uint8_t* bytes, uint32_t count) {
  if (port != kPortDacData) {
    for (uint32_t i = 0; i < count; ++i) outPort(port, bytes[i]);
    return;
  }
  // The bytes land one after another in the DAC's 768 components from the
  // write position on, wrapping after entry 255's blue.
  uint32_t at = gWriteIndex * 3u + gWriteComponent;
  while (count > 0) {
    const uint32_t part = std::min<uint32_t>(count, kDacBytes - at);
    uint32_t i = 0;
    for (; i + 8 <= part; i += 8) {  // eight components at a time
      uint64_t w;
      std::memcpy(&w, bytes + i, 8);
      w &= 0x3F3F3F3F3F3F3F3Full;
      std::memcpy(&gDac[at + i], &w, 8);
    }
    for (; i < part; ++i) gDac[at + i] = bytes[i] & 0x3F;
    at = (at + part) % kDacBytes;
    bytes += part;
    count -= part;
  }
  gWriteIndex = uint8_t(at / 3);
  gWriteComponent = uint8_t(at % 3);
}

bool inRetrace(uint64_t clock) {
  const uint64_t line = lineAt(clock) % kVgaLinesPerFrame;
  return line >= kVgaRetraceStartLine && line < kVgaRetraceStartLine + kVgaRetraceLines;
}

uint64_t nextRetraceEdge(uint64_t clock) {
  const uint64_t line = lineAt(clock);
  const uint64_t frameStart = line - line % kVgaLinesPerFrame;
  const uint64_t inFrame = line % kVgaLinesPerFrame;
  uint64_t edge;
  if (inFrame < kVgaRetraceStartLine) {
    edge = frameStart + kVgaRetraceStartLine;
  } else if (inFrame < kVgaRetraceStartLine + kVgaRetraceLines) {
    edge = frameStart + kVgaRetraceStartLine + kVgaRetraceLines;
  } else {
    edge = frameStart + kVgaLinesPerFrame + kVgaRetraceStartLine;
  }
  return clockOfLine(edge);
}

uint64_t nextRefreshAfter(uint64_t clock) {
  const uint64_t line = lineAt(clock);
  const uint64_t frame = line < kVgaRetraceStartLine ? 0 : (line - kVgaRetraceStartLine) / kVgaLinesPerFrame + 1;
  uint64_t at = clockOfLine(frame * kVgaLinesPerFrame + kVgaRetraceStartLine);
  if (at <= clock) at = clockOfLine((frame + 1) * kVgaLinesPerFrame + kVgaRetraceStartLine);
  return at;
}

uint64_t frameAt(uint64_t clock) { return lineAt(clock) / kVgaLinesPerFrame; }

int cursorColumn() { return gCursorColumn; }
int cursorRow() { return gCursorRow; }

void setCursor(int column, int row) {
  gCursorColumn = std::clamp(column, 0, kTextColumns - 1);
  gCursorRow = std::clamp(row, 0, kTextRows - 1);
}

void writeCharacter(uint8_t ch, uint8_t attribute) {
  Regs r;
  r.ax = uint16_t(0x0900 | ch);
  r.bx = attribute;
  r.cx = 1;
  interrupt10(r);
}

const uint8_t* dac() { return gDac; }

const uint8_t* shownMemory(size_t& bytes) {
  const bool graphics = gMode == kModeVga320x200;
  bytes = graphics ? kScreenBytes : kTextScreenBytes;
  return graphics ? pixels() : textCells();
}

uint64_t displayHash(const uint8_t* memory, size_t memoryBytes) {
  HashMemo& m = gHashMemo;
  const Stretches s = stretchesOf(memory, memoryBytes);
  const size_t first = firstChangedStretch(m, s, memory, memoryBytes);
  if (first == s.count) return m.hash;
  uint64_t h = first == 0 ? hashSeed(gMode) : m.stateAt[first];
  for (size_t k = first; k < s.count; ++k) {
    const Stretch st = s[k];
    m.stateAt[k] = h;
    h = mixStretch<true>(h, st.now, m.bytes + st.at, st.bytes);
  }
  m.valid = true;
  m.mode = gMode;
  m.memoryBytes = memoryBytes;
  m.hash = hashFinal(h);
  return m.hash;
}

bool displayChange(const uint8_t* memory, size_t memoryBytes, DisplayChange& change,
                   const std::function<uint8_t*(size_t bytes)>& place) {
  ChangeMemo& m = gChangeMemo;
  const Stretches s = stretchesOf(memory, memoryBytes);
  const size_t split = m.tail ? m.tailFrom : SIZE_MAX;  // the bytes before it in the memo, the rest in the tail
  const size_t first = m.holds(memoryBytes) ? firstChangedStretch(s, memory, memoryBytes, m.bytes, split, m.tail) : 0;
  if (first == s.count) return false;
  const size_t from = s[first].at, total = memoryBytes + kDacBytes;
  // The memo goes on holding the bytes before the change: those between the
  // last tail's start and this one's come from the last tail.
  if (m.valid && m.tail && from > m.tailFrom) std::memcpy(m.bytes + m.tailFrom, m.tail, from - m.tailFrom);
  uint8_t* tail = place(total - from);
  // The memory's changed part and the DAC, each in one piece.
  if (from < memoryBytes) std::memcpy(tail, memory + from, memoryBytes - from);
  const size_t dacFrom = std::max(from, memoryBytes) - memoryBytes;
  std::memcpy(tail + (memoryBytes + dacFrom - from), gDac + dacFrom, kDacBytes - dacFrom);
  m.valid = true;
  m.mode = gMode;
  m.memoryBytes = memoryBytes;
  m.tail = tail;
  m.tailFrom = from;
  change = {gMode, uint32_t(memoryBytes), uint32_t(first), tail, total - from};
  return true;
}

void keepChangeBytes() {
  ChangeMemo& m = gChangeMemo;
  if (!m.tail) return;
  if (m.valid) std::memcpy(m.bytes + m.tailFrom, m.tail, m.memoryBytes + kDacBytes - m.tailFrom);
  m.tail = nullptr;
}

uint64_t DisplayHasher::hash(const DisplayChange& change) {
  uint64_t h = 0;
  hashSideBySide(&change, 1, &h);
  return h;
}

void DisplayHasher::hashSideBySide(const DisplayChange* changes, size_t count, uint64_t* hashes) {
  // Changes of one layout at a time, at most kSideBySideMax of them.
  while (count > 0) {
    size_t n = 1;
    while (n < std::min(count, kSideBySideMax) && changes[n].mode == changes[0].mode &&
           changes[n].memoryBytes == changes[0].memoryBytes)
      ++n;
    // The changes' stretches, where they lie in the hashed bytes.
    const Stretches layout = stretchesOf(nullptr, changes[0].memoryBytes);
    size_t from = changes[0].first;
    for (size_t j = 1; j < n; ++j) from = std::min<size_t>(from, changes[j].first);
    // Stretch by stretch, every chain that has begun: a chain begins at its
    // first stretch from the state of the latest earlier chain already going
    // (whose picture it shares the stretches before with), or from the kept
    // state; the kept states become the latest chain's.
    uint64_t h[kSideBySideMax];
    for (size_t k = from; k < layout.count; ++k) {
      uint64_t* going[kSideBySideMax];
      const uint8_t* bytes[kSideBySideMax];
      size_t active = 0;
      size_t latest = SIZE_MAX;
      for (size_t j = 0; j < n; ++j) {
        if (changes[j].first > k) continue;
        if (changes[j].first == k)
          h[j] = latest != SIZE_MAX ? h[latest] : k == 0 ? hashSeed(changes[j].mode) : stateAt_[k];
        latest = j;
        going[active] = &h[j];
        bytes[active] = changes[j].tail + (layout[k].at - layout[changes[j].first].at);
        ++active;
      }
      stateAt_[k] = h[latest];
      const size_t length = layout[k].bytes;
      switch (active) {
        case 1: mixStretches<1>(going, bytes, length); break;
        case 2: mixStretches<2>(going, bytes, length); break;
        case 3: mixStretches<3>(going, bytes, length); break;
        case 4: mixStretches<4>(going, bytes, length); break;
        case 5: mixStretches<5>(going, bytes, length); break;
        case 6: mixStretches<6>(going, bytes, length); break;
        case 7: mixStretches<7>(going, bytes, length); break;
        default: mixStretches<8>(going, bytes, length); break;
      }
    }
    for (size_t j = 0; j < n; ++j) hashes[j] = hashFinal(h[j]);
    changes += n;
    hashes += n;
    count -= n;
  }
}

}  // namespace platform::video
