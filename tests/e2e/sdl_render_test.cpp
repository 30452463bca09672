// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the console fonts and of the display rendering that windows and screenshots show.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "hosts/common/render.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "tests/support/on_pc.h"

namespace {

using platform::font::glyph8x16;
using platform::font::glyph8x8;

struct GlyphSize {
  const char* name;
  const uint8_t* (*glyph)(uint8_t);
  int rows;
};
constexpr GlyphSize kSizes[] = {{"8x16", glyph8x16, 16}, {"8x8", glyph8x8, 8}};

bool blank(const uint8_t* g, int rows) {
  for (int r = 0; r < rows; ++r)
    if (g[r]) return false;
  return true;
}

TEST(Font, EveryCp866CodeButTheBlanksHasAGlyph) {
  for (const GlyphSize& size : kSizes) {
    for (int code = 0; code < 256; ++code) {
      const bool shouldBeBlank = code == 0x00 || code == 0x20 || code == 0xFF;  // NUL, space, no-break space
      EXPECT_EQ(blank(size.glyph(uint8_t(code)), size.rows), shouldBeBlank)
          << size.name << " code " << std::hex << code;
    }
  }
}

// Cyrillic letters that look exactly like Latin ones in the 8 x 16 VGA font
// (the 8 x 8 font draws its Cyrillic apart): the code page is CP866 (not KOI8
// or Windows-1251) and the table is not shifted.
TEST(Font, CyrillicLettersMatchTheirLatinTwins) {
  constexpr struct {
    uint8_t cyrillic;
    char latin;
  } kTwins[] = {{0x80, 'A'}, {0x82, 'B'}, {0x85, 'E'}, {0x8A, 'K'}, {0x8C, 'M'}, {0x8D, 'H'},
                {0x8E, 'O'}, {0x90, 'P'}, {0x91, 'C'}, {0x92, 'T'}, {0x95, 'X'}, {0xA0, 'a'},
                {0xA5, 'e'}, {0xAE, 'o'}, {0xE0, 'p'}, {0xE1, 'c'}, {0xE3, 'y'}, {0xE5, 'x'}};
  for (const auto& twin : kTwins) {
    const uint8_t* a = glyph8x16(twin.cyrillic);
    const uint8_t* b = glyph8x16(uint8_t(twin.latin));
    EXPECT_EQ(std::vector<uint8_t>(a, a + 16), std::vector<uint8_t>(b, b + 16))
        << std::hex << int(twin.cyrillic) << " vs " << twin.latin;
  }
}

// The block elements: full, left half, right half, and the lower and upper
// halves (the row just above the middle is blank in both, as the VGA draws them).
TEST(Font, BlockElementsFillTheirPartOfTheCell) {
  for (const GlyphSize& size : kSizes) {
    const int half = size.rows / 2;
    const struct {
      uint8_t code;
      std::function<int(int)> row;
    } kBlocks[] = {
        {0xDB, [](int) { return 0xFF; }},
        {0xDD, [](int) { return 0xF0; }},
        {0xDE, [](int) { return 0x0F; }},
        {0xDC, [&](int r) { return r >= half      ? 0xFF
                                   : r < half - 1 ? 0x00
                                                  : -1; }},
        {0xDF, [&](int r) { return r < half - 1 ? 0xFF
                                   : r >= half  ? 0x00
                                                : -1; }},
    };
    for (const auto& block : kBlocks) {
      for (int r = 0; r < size.rows; ++r) {
        if (block.row(r) < 0) continue;
        EXPECT_EQ(size.glyph(block.code)[r], block.row(r))
            << size.name << " " << std::hex << int(block.code) << " row " << r;
      }
    }
    // Box drawing: the single vertical line runs through every row unchanged.
    const uint8_t* vertical = size.glyph(0xB3);
    for (int r = 1; r < size.rows; ++r) EXPECT_EQ(vertical[r], vertical[0]) << size.name;
    EXPECT_NE(vertical[0], 0);
  }
}

// --- Rendering, inside a headless program run ------------------------------------

struct Picture {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// The display as displayRgba renders it. On the text screen each line that
// textLine draws must give the same pixels through textColours (the window
// draws from those).
Picture render() {
  Picture p;
  hosts::render::displayRgba(p.pixels, p.width, p.height);
  if (p.width == hosts::render::kTextWidth) {
    std::vector<uint8_t> line(size_t(hosts::render::kTextWidth));
    size_t differ = 0;
    for (int y = 0; y < p.height; ++y) {
      hosts::render::textLine(y, line.data());
      for (int x = 0; x < p.width; ++x) differ += hosts::render::textColours()[line[size_t(x)]] != p.at(x, y);
    }
    EXPECT_EQ(differ, 0u) << "pixels where the text lines differ";
  }
  return p;
}

TEST(Render, Mode13ShowsTheDacScaledAndRounded) {
  // 6-bit DAC values and their 8-bit forms, v * 255 / 63 rounded, worked out by hand.
  constexpr struct {
    uint8_t dac;
    uint32_t rgb;
  } kLevels[] = {{0, 0x00}, {1, 0x04}, {31, 0x7D}, {32, 0x82}, {62, 0xFB}, {63, 0xFF}};
  Picture p;
  EXPECT_EQ(headless::runInProcess([&] {
              platform::Regs r;
              r.ax = 0x0013;
              platform::interrupt(0x10, r);
              uint8_t* screen = platform::graphicsWindow();
              for (int i = 0; i < int(std::size(kLevels)); ++i) {
                // Colour 10 + i: red the level, green its complement, blue 0.
                platform::outPort(platform::kPortDacWriteIndex, uint8_t(10 + i));
                platform::outPort(platform::kPortDacData, kLevels[i].dac);
                platform::outPort(platform::kPortDacData, uint8_t(63 - kLevels[i].dac));
                platform::outPort(platform::kPortDacData, 0);
                screen[i * 321] = uint8_t(10 + i);  // pixel (i, i)
              }
              screen[199 * 320 + 319] = 10;  // the last pixel
              p = render();
            }).exitCode,
            0);
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 200);
  for (int i = 0; i < int(std::size(kLevels)); ++i) {
    const uint32_t complement = kLevels[std::size(kLevels) - 1 - i].rgb;
    EXPECT_EQ(p.at(i, i), 0xFF000000u | kLevels[i].rgb << 16 | complement << 8) << "level " << int(kLevels[i].dac);
  }
  EXPECT_EQ(p.at(319, 199), p.at(0, 0));
}

// The standard text colours, by number.
constexpr uint32_t kBlack = 0xFF000000, kBlue = 0xFF0000AA, kRed = 0xFFAA0000, kGrey = 0xFFAAAAAA, kYellow = 0xFFFFFF55,
                   kWhite = 0xFFFFFFFF, kBrown = 0xFFAA5500;

// Ink and paper of the 8 x 16 cell at column c, row r (0-based): the colours
// of the first lit and the first unlit pixel of its glyph above the cursor lines.
struct Cell {
  uint32_t ink = 0, paper = 0;
};
Cell cellColours(const Picture& p, int c, int r, uint8_t ch) {
  Cell cell;
  bool haveInk = false, havePaper = false;
  const uint8_t* g = glyph8x16(ch);
  for (int line = 0; line < 13; ++line) {
    for (int x = 0; x < 8; ++x) {
      const uint32_t px = p.at(c * 8 + x, r * 16 + line);
      if ((g[line] & (0x80 >> x)) && !haveInk) cell.ink = px, haveInk = true;
      if (!(g[line] & (0x80 >> x)) && !havePaper) cell.paper = px, havePaper = true;
    }
  }
  return cell;
}

TEST(Render, TextModeColoursBlinkAndCursor) {
  constexpr struct {
    uint8_t attribute;
    uint32_t ink, paper;
  } kCells[] = {{0x07, kGrey, kBlack},
                {0x1E, kYellow, kBlue},
                {0x4F, kWhite, kRed},
                {0x86, kBrown, kBlack},
                {0xCE, kYellow, kRed}};  // the last two blink: bit 7 blinks, the paper keeps three bits
  Picture shown, hidden;
  int cursorColumn = -1;
  bool cursorShown = false, cursorHidden = false;
  Picture cursorOn, cursorOff;
  EXPECT_EQ(headless::runInProcess([&] {
              namespace text = platform::text;
              text::clearScreen();
              for (int i = 0; i < int(std::size(kCells)); ++i) {
                text::gotoXY(1 + i * 2, 1);
                text::setAttribute(kCells[i].attribute);
                text::write("A");
              }
              text::gotoXY(40, 10);
              text::setAttribute(0x07);
              cursorColumn = platform::host::cursorColumn();
              // Catch both phases of the character blink and of the cursor.
              for (int ms = 0; ms < 4000 && !(shown.width && hidden.width && cursorShown && cursorHidden); ms += 10) {
                if (platform::host::textBlinkOn() && !shown.width) shown = render();
                if (!platform::host::textBlinkOn() && !hidden.width) hidden = render();
                if (platform::host::cursorBlinkOn() && !cursorShown) cursorOn = render(), cursorShown = true;
                if (!platform::host::cursorBlinkOn() && !cursorHidden) cursorOff = render(), cursorHidden = true;
                text::delay(10);
              }
            }).exitCode,
            0);
  ASSERT_TRUE(shown.width && hidden.width && cursorShown && cursorHidden) << "the blink phases never changed";
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 400);
  for (int i = 0; i < int(std::size(kCells)); ++i) {
    const bool blinks = kCells[i].attribute & 0x80;
    const Cell on = cellColours(shown, i * 2, 0, 'A');
    const Cell off = cellColours(hidden, i * 2, 0, 'A');
    EXPECT_EQ(on.ink, kCells[i].ink) << "attribute " << std::hex << int(kCells[i].attribute);
    EXPECT_EQ(on.paper, kCells[i].paper) << "attribute " << std::hex << int(kCells[i].attribute);
    EXPECT_EQ(off.ink, blinks ? kCells[i].paper : kCells[i].ink)
        << "attribute " << std::hex << int(kCells[i].attribute);
    EXPECT_EQ(off.paper, kCells[i].paper);
  }
  // The cursor: scan lines 13 and 14 of its cell, in the cell's foreground colour.
  ASSERT_EQ(cursorColumn, 39);
  for (int line = 12; line < 16; ++line) {
    for (int x = 0; x < 8; ++x) {
      const bool cursorLine = line == 13 || line == 14;
      EXPECT_EQ(cursorOn.at(39 * 8 + x, 9 * 16 + line), cursorLine ? kGrey : kBlack) << "line " << line;
      EXPECT_EQ(cursorOff.at(39 * 8 + x, 9 * 16 + line), kBlack) << "line " << line;
    }
  }
}

}  // namespace
