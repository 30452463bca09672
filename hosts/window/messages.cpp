// SPDX-License-Identifier: GPL-2.0-or-later
// The window host's messages: drawn into the window's surface over the picture with the console font, never into the machine's display.
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hosts/common/wall_clock.h"
#include "hosts/window/window_state.h"

namespace hosts::window {
namespace {

constexpr int kGlyphWidth = 8, kGlyphHeight = 16;
// The glyphs are whole multiples of the console font's, one more for each
// 360 rows of the picture (two at the default 720), so a message reads the
// same at every scale.
constexpr int kRowsPerFactor = 360;
constexpr uint32_t kTextColour = 0xFFFFFF, kBackColour = 0x000000;
constexpr int kBackOpacityPercent = 70;

int factorOf(const SDL_Rect& box) { return std::max(1, box.h / kRowsPerFactor); }

// The message in lines of at most `columns` characters, broken at spaces (a
// longer word is cut).
std::vector<std::string> wrap(const std::string& text, size_t columns) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    while (word.size() > columns) {
      if (!line.empty()) lines.push_back(std::move(line));
      line.clear();
      lines.push_back(word.substr(0, columns));
      word.erase(0, columns);
    }
    if (!line.empty() && line.size() + 1 + word.size() > columns) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

uint32_t mix(uint32_t under, uint32_t colour, int opacity) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = int((under >> shift) & 0xFF), b = int((colour >> shift) & 0xFF);
    out |= uint32_t(a + (b - a) * opacity / 255) << shift;
  }
  return out;
}

// A rectangle of one colour at an opacity, clipped to the surface.
void fill(SDL_Surface* surface, bool direct, SDL_Rect r, uint32_t colour, int opacity) {
  SDL_Rect clipped;
  const SDL_Rect all{0, 0, surface->w, surface->h};
  if (!SDL_IntersectRect(&r, &all, &clipped)) return;
  if (!direct) {
    // Surfaces not in XRGB get the colour without blending.
    SDL_FillRect(surface, &clipped,
                 SDL_MapRGB(surface->format, Uint8(colour >> 16), Uint8(colour >> 8), Uint8(colour)));
    return;
  }
  for (int y = clipped.y; y < clipped.y + clipped.h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch);
    for (int x = clipped.x; x < clipped.x + clipped.w; ++x) row[x] = mix(row[x], colour, opacity);
  }
}

}  // namespace

void showMessage(const std::string& text) {
  gSdl.messages.show(text, hosts::wallNs());
  if (!gSdl.messages.enabled || !gSdl.window) return;
  // The picture is composed whole again under the new message, at once (also while time stands still).
  gSdl.layoutStale = true;
  gSdl.needPresent = true;
  presentIfChanged();
}

void checkMessage() {
  if (gSdl.messages.opacity(hosts::wallNs()) == gSdl.messageOpacity) return;
  gSdl.layoutStale = true;
  gSdl.needPresent = true;
}

int msUntilMessageChanges() {
  const int64_t now = hosts::wallNs();
  const int64_t next = gSdl.messages.nextChangeNs(now);
  if (gSdl.messageOpacity == 0 && gSdl.messages.opacity(now) == 0) return -1;
  return int(std::clamp<int64_t>((next - now + 999'999) / 1'000'000, 1, 1000));
}

void drawMessage(SDL_Surface* surface, bool direct) {
  const int opacity = gSdl.messages.opacity(hosts::wallNs());
  gSdl.messageOpacity = opacity;
  if (opacity == 0) return;
  const int factor = factorOf(gSdl.box);
  const int margin = 4 * factor, padding = 3 * factor;
  const int glyphWidth = kGlyphWidth * factor, glyphHeight = kGlyphHeight * factor;
  const int columns = std::max(1, (gSdl.box.w - 2 * margin - 2 * padding) / glyphWidth);
  const std::vector<std::string> lines = wrap(gSdl.messages.text, size_t(columns));
  size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  SDL_Rect back{gSdl.box.x + margin, gSdl.box.y + margin, int(longest) * glyphWidth + 2 * padding,
                int(lines.size()) * glyphHeight + 2 * padding};

  if (SDL_MUSTLOCK(surface) && direct && SDL_LockSurface(surface) != 0) return;
  fill(surface, direct, back, kBackColour, opacity * kBackOpacityPercent / 100);
  for (size_t l = 0; l < lines.size(); ++l) {
    for (size_t c = 0; c < lines[l].size(); ++c) {
      // The text is ASCII; any other byte (of a file name, say) shows as '?'.
      const uint8_t ch = uint8_t(lines[l][c]);
      const uint8_t* glyph = platform::font::glyph8x16(ch < 0x20 || ch >= 0x7F ? uint8_t('?') : ch);
      const int x0 = back.x + padding + int(c) * glyphWidth, y0 = back.y + padding + int(l) * glyphHeight;
      for (int gy = 0; gy < kGlyphHeight; ++gy) {
        for (int gx = 0; gx < kGlyphWidth; ++gx) {
          if (glyph[gy] & (0x80 >> gx))
            fill(surface, direct, {x0 + gx * factor, y0 + gy * factor, factor, factor}, kTextColour, opacity);
        }
      }
    }
  }
  if (SDL_MUSTLOCK(surface) && direct) SDL_UnlockSurface(surface);
  SDL_Rect sent;
  const SDL_Rect all{0, 0, surface->w, surface->h};
  if (SDL_IntersectRect(&back, &all, &sent)) gSdl.updates.push_back(sent);
  gSdl.messageBox = back;
}

void markUnderMessage() {
  if (gSdl.messageOpacity == 0 || gSdl.box.w <= 0 || gSdl.box.h <= 0) return;
  SDL_Rect under;
  if (!SDL_IntersectRect(&gSdl.messageBox, &gSdl.box, &under)) return;
  const int x0 = under.x - gSdl.box.x, x1 = x0 + under.w, y0 = under.y - gSdl.box.y, y1 = y0 + under.h;
  const Tap& last = gSdl.columnTaps[size_t(x1 - 1)];
  const Columns columns{gSdl.columnTaps[size_t(x0)].source,
                        std::min(gSdl.pictureWidth, last.source + (last.weight ? 2 : 1))};
  for (int y = y0; y < y1; ++y) {
    const Tap& tap = gSdl.rowTaps[size_t(y)];
    for (int row = tap.source; row <= tap.source + (tap.weight ? 1 : 0) && row < gSdl.pictureHeight; ++row) {
      Columns& c = gSdl.changed[size_t(row)];
      c = c.end <= c.first ? columns : Columns{std::min(c.first, columns.first), std::max(c.end, columns.end)};
    }
  }
}

}  // namespace hosts::window
