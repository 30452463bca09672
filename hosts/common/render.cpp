// SPDX-License-Identifier: GPL-2.0-or-later
// Renders the machine's display as true-colour pixels: mode 13h through the DAC, text mode with the 8 x 16 font.
#include "hosts/common/render.h"

#include <array>
#include <cstdint>
#include <vector>

#include "platform/host.h"

namespace hosts::render {

using namespace platform;

namespace {

// The cursor of the text modes' BIOS default: scan lines 13 and 14 of the cell.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;
// The sixteen colours of the text modes' default palette.
constexpr std::array<uint32_t, 16> kTextColours = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

// A 6-bit DAC value as 8 bits, rounded.
constexpr uint32_t dacTo8(uint8_t v) { return (uint32_t(v & 63) * 255 + 31) / 63; }

void renderGraphics(std::vector<uint32_t>& pixels) {
  uint32_t colour[kDacEntries];
  dacColours(colour);
  const uint8_t* memory = host::graphicsPixels();
  pixels.resize(kScreenBytes);
  for (uint32_t i = 0; i < kScreenBytes; ++i) pixels[i] = colour[memory[i]];
}

// Pixel row y of the text screen into `out` (640 pixels), each pixel as
// colourOf(the index of its colour among the sixteen).
template <typename Pixel, typename ColourOf>
void renderTextLine(const TextScreen& screen, int y, Pixel* out, ColourOf colourOf) {
  const int row = y / kGlyphHeight, line = y % kGlyphHeight;
  for (int column = 0; column < kTextColumns; ++column, out += kGlyphWidth) {
    const uint8_t* cell = screen.cells + (row * kTextColumns + column) * 2;
    const uint8_t attribute = cell[1];
    const Pixel background = colourOf((attribute >> 4) & 7);
    const bool hidden = (attribute & kBlinkBit) && !screen.blinkOn;
    // The cursor takes the cell's own foreground colour and does not blink with the character.
    const bool cursorLine = column == screen.cursorColumn && row == screen.cursorRow && line >= kCursorFirstLine &&
                            line <= kCursorLastLine;
    const uint8_t bits = cursorLine ? 0xFF : platform::font::glyph8x16(cell[0])[line];
    const Pixel ink = cursorLine || !hidden ? colourOf(attribute & 15) : background;
    for (int x = 0; x < kGlyphWidth; ++x) out[x] = (bits & (0x80 >> x)) ? ink : background;
  }
}

}  // namespace

void dacColours(uint32_t* colours) {
  const uint8_t* dac = host::dac();
  for (int i = 0; i < kDacEntries; ++i)
    colours[i] = 0xFF000000 | dacTo8(dac[i * 3]) << 16 | dacTo8(dac[i * 3 + 1]) << 8 | dacTo8(dac[i * 3 + 2]);
}

void displayRgba(std::vector<uint32_t>& pixels, int& width, int& height) {
  if (host::videoMode() == kModeVga320x200) {
    width = kScreenWidth;
    height = kScreenHeight;
    renderGraphics(pixels);
  } else {
    width = kTextWidth;
    height = kTextHeight;
    pixels.resize(size_t(kTextWidth) * kTextHeight);
    const TextScreen screen;
    for (int y = 0; y < kTextHeight; ++y)
      renderTextLine(screen, y, &pixels[size_t(y) * kTextWidth],
                     [](int colour) { return kTextColours[size_t(colour)]; });
  }
}

const std::array<uint32_t, 16>& textColours() { return kTextColours; }

void textLine(int y, uint8_t* indices) {
  renderTextLine(TextScreen{}, y, indices, [](int colour) { return uint8_t(colour); });
}

}  // namespace hosts::render
