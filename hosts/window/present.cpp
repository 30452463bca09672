// SPDX-License-Identifier: GPL-2.0-or-later
// The window host's picture: the display scaled into the window's surface (sharp 4:3 or whole multiples, letterboxed), fullscreen, and F12 screenshots.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/common/render.h"
#include "hosts/common/wall_clock.h"
#include "hosts/headless/png_write.h"
#include "hosts/window/desktop.h"
#include "hosts/window/window_state.h"

namespace hosts::window {
namespace {

// Blend weights of the sharp scaling, in 1/256ths.
constexpr uint32_t kWeightOne = 256;

// --- Display ---------------------------------------------------------------------

// The picture's place in a window: centred, the largest 4:3 rectangle (sharp)
// or the largest whole multiple of the picture's size (integer; sharp again
// when not even one fits).
SDL_Rect pictureBox(int windowWidth, int windowHeight, int width, int height) {
  if (gSdl.scaling == Scaling::kInteger) {
    const int factor = std::min(windowWidth / width, windowHeight / height);
    if (factor >= 1)
      return {(windowWidth - width * factor) / 2, (windowHeight - height * factor) / 2, width * factor,
              height * factor};
  }
  int w = windowWidth, h = windowHeight;
  if (int64_t(w) * 3 > int64_t(h) * 4)
    w = h * 4 / 3;
  else
    h = w * 3 / 4;
  return {(windowWidth - w) / 2, (windowHeight - h) / 2, std::max(w, 1), std::max(h, 1)};
}

// Where each of `outputs` pixels takes its colour from `sources` pixels: an
// output pixel covers 1/outputs of the line; lying inside one source pixel it
// takes that pixel's colour, straddling two it blends them by how much of it
// each covers. At a whole multiple every output pixel lies inside one.
void layTaps(std::vector<Tap>& taps, int outputs, int sources) {
  taps.resize(size_t(outputs));
  // Positions in units of 1/outputs of a source pixel: output o spans [o*sources, (o+1)*sources).
  for (int o = 0; o < outputs; ++o) {
    const int64_t begin = int64_t(o) * sources, end = begin + sources;
    const int source = std::min(int(begin / outputs), sources - 1);
    const int64_t boundary = int64_t(source + 1) * outputs;
    Tap& tap = taps[size_t(o)];
    tap.source = source;
    tap.weight = boundary >= end || source + 1 >= sources ? 0 : uint32_t((end - boundary) * kWeightOne / sources);
  }
}

// a and b blended, weight/256 of b; the colour channels two at a time.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = kWeightOne - weight;
  const uint32_t redBlue = ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight) >> 8 & 0xFF00FF;
  const uint32_t green = ((a & 0xFF00) * keep + (b & 0xFF00) * weight) >> 8 & 0xFF00;
  return 0xFF000000 | redBlue | green;
}

// Four pixels in one vector, and the same sixteen bytes as eight 16-bit lanes
// (GCC's and Clang's vector extensions: SSE2 on x86-64, NEON on ARM).
using FourPixels = uint32_t __attribute__((vector_size(16)));
using Lanes = uint16_t __attribute__((vector_size(16)));

// A run of pixels of a and b blended into out, as blend() does each: the
// channels two to a pixel in 16-bit lanes (blue and red, green and alpha),
// four pixels at a time. No lane overflows: 255 * keep + 255 * weight is
// 255 * 256.
void blendRun(const uint32_t* a, const uint32_t* b, uint32_t weight, uint32_t* out, int count) {
  const uint16_t keep = uint16_t(kWeightOne - weight), take = uint16_t(weight);
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    FourPixels pa, pb;
    std::memcpy(&pa, a + x, sizeof pa);
    std::memcpy(&pb, b + x, sizeof pb);
    const Lanes blueRed = (Lanes(pa & 0xFF00FF) * keep + Lanes(pb & 0xFF00FF) * take) >> 8;
    const Lanes greenAlpha = (Lanes(pa >> 8 & 0xFF00FF) * keep + Lanes(pb >> 8 & 0xFF00FF) * take) >> 8;
    const FourPixels blended = FourPixels(blueRed) | FourPixels(greenAlpha) << 8 | 0xFF000000;
    std::memcpy(out + x, &blended, sizeof blended);
  }
  for (; x < count; ++x) out[x] = blend(a[x], b[x], weight);
}

// The columns two stretches cover between them.
Columns unite(Columns a, Columns b) {
  if (a.end <= a.first) return b;
  if (b.end <= b.first) return a;
  return {std::min(a.first, b.first), std::max(a.end, b.end)};
}

// The columns from the first to the last where two rows of `width` bytes
// differ; empty when they are the same.
Columns differingColumns(const uint8_t* a, const uint8_t* b, int width) {
  if (std::memcmp(a, b, size_t(width)) == 0) return {};
  int first = 0, last = width - 1;
  while (a[first] == b[first]) ++first;
  while (a[last] == b[last]) --last;
  return {first, last + 1};
}

// Box columns [columns.first, columns.end) of one picture row, widened through the column taps.
void widenRow(const uint8_t* source, Columns columns, uint32_t* out) {
  const uint32_t* colours = gSdl.colours.data();
  if (const int factor = gSdl.columnFactor) {  // a whole multiple: each pixel `factor` times, none blended
    for (int s = columns.first / factor; s * factor < columns.end; ++s)
      std::fill_n(out + s * factor, factor, colours[source[s]]);
    return;
  }
  for (int o = columns.first; o < columns.end; ++o) {
    const Tap& tap = gSdl.columnTaps[size_t(o)];
    const uint32_t a = colours[source[tap.source]];
    out[o] = tap.weight == 0 ? a : blend(a, colours[source[tap.source + 1]], tap.weight);
  }
}

// Picture row `row` as colour indices: mode 13h's bytes as shown, or the
// text screen's line rendered into the slot's line buffer.
const uint8_t* pictureRow(int row, int slot) {
  if (gSdl.graphicsShown) return &gSdl.shown[size_t(row) * platform::kScreenWidth];
  uint8_t* line = &gSdl.textLines[size_t(slot) * render::kTextWidth];
  render::textLine(row, line);
  return line;
}

// Picture row `row` widened over `columns`, from the two rows kept (the
// window's rows are composed top down, so each picture row is widened at most
// once a present but where a later window row needs more of its columns).
const uint32_t* widened(int row, Columns columns) {
  const int slot = row & 1;
  uint32_t* out = &gSdl.wideRows[size_t(slot) * size_t(gSdl.box.w)];
  Columns& held = gSdl.wideColumns[slot];
  if (gSdl.wideRowOf[slot] != row || columns.first < held.first || columns.end > held.end) {
    widenRow(pictureRow(row, slot), columns, out);
    gSdl.wideRowOf[slot] = row;
    held = columns;
  }
  return out;
}

// Box columns `columns` of an output row: a copy of one widened row, or two of them blended.
void composeRow(const Tap& tap, Columns columns, uint32_t* out) {
  const uint32_t* a = widened(tap.source, columns);
  if (tap.weight == 0) {
    std::memcpy(out + columns.first, a + columns.first, size_t(columns.end - columns.first) * sizeof(uint32_t));
    return;
  }
  const uint32_t* b = widened(tap.source + 1, columns);
  blendRun(a + columns.first, b + columns.first, tap.weight, out + columns.first, columns.end - columns.first);
}

// Lays the picture out in the window's surface anew: its box, its taps, the
// first and last box columns drawn from each picture column, and a black
// letterbox around the box.
void layOut(SDL_Surface* surface, int width, int height) {
  gSdl.surfaceWidth = surface->w;
  gSdl.surfaceHeight = surface->h;
  gSdl.pictureWidth = width;
  gSdl.pictureHeight = height;
  gSdl.box = pictureBox(surface->w, surface->h, width, height);
  layTaps(gSdl.columnTaps, gSdl.box.w, width);
  layTaps(gSdl.rowTaps, gSdl.box.h, height);
  gSdl.columnFactor = gSdl.box.w % width == 0 ? gSdl.box.w / width : 0;
  gSdl.firstOutput.assign(size_t(width), gSdl.box.w);
  gSdl.lastOutput.assign(size_t(width), -1);
  for (int o = 0; o < gSdl.box.w; ++o) {
    const Tap& tap = gSdl.columnTaps[size_t(o)];
    for (int source = tap.source; source <= tap.source + (tap.weight ? 1 : 0); ++source) {
      gSdl.firstOutput[size_t(source)] = std::min(gSdl.firstOutput[size_t(source)], o);
      gSdl.lastOutput[size_t(source)] = std::max(gSdl.lastOutput[size_t(source)], o);
    }
  }
  // A picture column no box column is drawn from (a box narrower than the
  // picture) takes the next one's first and the last one's before it.
  for (int source = width - 2; source >= 0; --source)
    gSdl.firstOutput[size_t(source)] = std::min(gSdl.firstOutput[size_t(source)], gSdl.firstOutput[size_t(source) + 1]);
  for (int source = 1; source < width; ++source)
    gSdl.lastOutput[size_t(source)] = std::max(gSdl.lastOutput[size_t(source)], gSdl.lastOutput[size_t(source) - 1]);
  gSdl.wideRows.assign(size_t(gSdl.box.w) * 2, 0);
  gSdl.textLines.assign(size_t(render::kTextWidth) * 2, 0);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  gSdl.layoutStale = false;
}

// Mode 13h: finds the columns of each picture row whose bytes differ from the
// ones shown and takes them into gSdl.shown (the whole picture, with the DAC's
// colours, when the DAC changed or the picture is laid out anew). Returns
// whether any row changed.
bool changedGraphicsRows(bool whole) {
  const uint8_t* memory = platform::host::graphicsPixels();
  const uint8_t* dac = platform::host::dac();
  if (whole || !gSdl.graphicsShown || std::memcmp(dac, gSdl.shownDac.data(), gSdl.shownDac.size()) != 0) {
    gSdl.shown.assign(memory, memory + platform::kScreenBytes);
    render::dacColours(gSdl.colours.data());
    std::memcpy(gSdl.shownDac.data(), dac, gSdl.shownDac.size());
    gSdl.graphicsShown = true;
    std::fill(gSdl.changed.begin(), gSdl.changed.end(), Columns{0, platform::kScreenWidth});
    return true;
  }
  bool any = false;
  for (int y = 0; y < platform::kScreenHeight; ++y) {
    const size_t at = size_t(y) * platform::kScreenWidth;
    const Columns columns = differingColumns(memory + at, &gSdl.shown[at], platform::kScreenWidth);
    if (columns.end <= columns.first) continue;
    std::memcpy(&gSdl.shown[at + size_t(columns.first)], memory + at + columns.first,
                size_t(columns.end - columns.first));
    gSdl.changed[size_t(y)] = columns;
    any = true;
  }
  return any;
}

// The text screen: its picture is drawn from its cells, the blink's phase and
// the cursor, so the picture columns that changed are those of the cells that
// changed: a character or attribute, a blinking character when the phase
// turned, the cursor's cell when it moved, showed or hid.
bool changedTextRows(bool whole) {
  const render::TextScreen now;
  const uint8_t* cells = now.cells;
  TextShown& shown = gSdl.textShown;
  const bool cursorMoved = now.cursorColumn != shown.cursorColumn || now.cursorRow != shown.cursorRow;
  bool any = false;
  for (int row = 0; row < platform::kTextRows; ++row) {
    Columns cellsChanged = whole ? Columns{0, platform::kTextColumns} : Columns{};
    for (int column = 0; column < platform::kTextColumns && !whole; ++column) {
      const size_t at = size_t(row * platform::kTextColumns + column) * 2;
      const bool blinks = ((cells[at + 1] | shown.cells[at + 1]) & render::kBlinkBit) && now.blinkOn != shown.blinkOn;
      const bool cursorHere = cursorMoved && ((column == now.cursorColumn && row == now.cursorRow) ||
                                              (column == shown.cursorColumn && row == shown.cursorRow));
      if (cells[at] != shown.cells[at] || cells[at + 1] != shown.cells[at + 1] || blinks || cursorHere)
        cellsChanged = unite(cellsChanged, {column, column + 1});
    }
    if (cellsChanged.end <= cellsChanged.first) continue;
    const Columns columns{cellsChanged.first * render::kGlyphWidth, cellsChanged.end * render::kGlyphWidth};
    for (int line = 0; line < render::kGlyphHeight; ++line)
      gSdl.changed[size_t(row * render::kGlyphHeight + line)] = columns;
    any = true;
  }
  std::memcpy(shown.cells.data(), cells, shown.cells.size());
  shown.blinkOn = now.blinkOn;
  shown.cursorColumn = now.cursorColumn;
  shown.cursorRow = now.cursorRow;
  gSdl.graphicsShown = false;
  std::copy(render::textColours().begin(), render::textColours().end(), gSdl.colours.begin());
  return any;
}

// Presents the current display in the window's surface. The window rows
// drawn from picture rows that differ from the ones in the window are
// composed again over the box columns drawn from the columns that differ,
// and only those stretches are sent; the rest stay as they are (a moving
// figure is a few dozen rows of a few dozen columns, a blinking cursor two
// rows of one cell).
void present() {
  SDL_Surface* surface = SDL_GetWindowSurface(gSdl.window);  // a new one after a resize
  if (!surface || surface->w <= 0 || surface->h <= 0) return;
  const bool graphics = platform::host::videoMode() == platform::kModeVga320x200;
  const int width = graphics ? platform::kScreenWidth : render::kTextWidth;
  const int height = graphics ? platform::kScreenHeight : render::kTextHeight;
  const bool whole = gSdl.layoutStale || surface->w != gSdl.surfaceWidth || surface->h != gSdl.surfaceHeight ||
                     width != gSdl.pictureWidth || height != gSdl.pictureHeight;
  if (whole) layOut(surface, width, height);

  gSdl.changed.assign(size_t(height), Columns{});
  const bool anyChanged = graphics ? changedGraphicsRows(whole) : changedTextRows(whole);
  if (!anyChanged && !gSdl.needPresent) return;  // the same picture as in the window
  markUnderMessage();
  gSdl.wideRowOf[0] = gSdl.wideRowOf[1] = -1;

  // XRGB surfaces (the usual ones) take the rows as they are; others through SDL's conversion.
  const Uint32 format = surface->format->format;
  const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  if (!direct) gSdl.convertedRow.resize(size_t(gSdl.box.w));
  const int bytesPerPixel = surface->format->BytesPerPixel;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  gSdl.updates.clear();
  for (int y = 0; y < gSdl.box.h; ++y) {
    const Tap& tap = gSdl.rowTaps[size_t(y)];
    const Columns changed = unite(gSdl.changed[size_t(tap.source)],
                                  tap.weight ? gSdl.changed[size_t(tap.source) + 1] : Columns{});
    if (changed.end <= changed.first) continue;
    const Columns columns{gSdl.firstOutput[size_t(changed.first)], gSdl.lastOutput[size_t(changed.end) - 1] + 1};
    if (columns.end <= columns.first) continue;  // no box column is drawn from them
    uint8_t* row = static_cast<uint8_t*>(surface->pixels) + size_t(gSdl.box.y + y) * surface->pitch +
                   size_t(gSdl.box.x) * bytesPerPixel;
    if (direct) {
      composeRow(tap, columns, reinterpret_cast<uint32_t*>(row));
    } else {
      composeRow(tap, columns, gSdl.convertedRow.data());
      SDL_ConvertPixels(columns.end - columns.first, 1, SDL_PIXELFORMAT_ARGB8888,
                        gSdl.convertedRow.data() + columns.first, gSdl.box.w * 4, format,
                        row + size_t(columns.first) * bytesPerPixel, surface->pitch);
    }
    // Consecutive window rows go in one rectangle, as wide as all their stretches.
    const int x = gSdl.box.x + columns.first, end = gSdl.box.x + columns.end;
    if (!gSdl.updates.empty() && gSdl.updates.back().y + gSdl.updates.back().h == gSdl.box.y + y) {
      SDL_Rect& last = gSdl.updates.back();
      const int lastEnd = std::max(last.x + last.w, end);
      last.x = std::min(last.x, x);
      last.w = lastEnd - last.x;
      ++last.h;
    } else {
      gSdl.updates.push_back({x, gSdl.box.y + y, end - x, 1});
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  drawMessage(surface, direct);
  if (whole || gSdl.needPresent)
    SDL_UpdateWindowSurface(gSdl.window);
  else if (!gSdl.updates.empty())
    SDL_UpdateWindowSurfaceRects(gSdl.window, gSdl.updates.data(), int(gSdl.updates.size()));
  gSdl.needPresent = false;
}

bool windowVisible() { return !(SDL_GetWindowFlags(gSdl.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)); }

// RGB pixels as a PNG's bytes; empty when libpng fails.
std::vector<uint8_t> pngOf(const std::vector<uint32_t>& pixels, int width, int height) {
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[i * 3] = uint8_t(pixels[i] >> 16);
    rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
    rgb[i * 3 + 2] = uint8_t(pixels[i]);
  }
  return pngwrite::encode(pngwrite::rgbPicture(width, height, rgb.data()));
}

}  // namespace

void presentIfChanged() {
  if (!windowVisible()) return;
  checkMessage();
  // Mode 13h: the present's own compare of the bytes finds what changed (it
  // costs less than the picture's hash); the text screen's key also holds
  // its blink and cursor, and spares rendering it every refresh.
  if (platform::host::videoMode() == platform::kModeVga320x200) {
    present();
    gSdl.presentedOnce = false;
    return;
  }
  const uint64_t key = pictureKey();
  if (gSdl.presentedOnce && key == gSdl.presentedKey && !gSdl.needPresent) return;
  present();
  gSdl.presentedKey = key;
  gSdl.presentedOnce = true;
}

// Fullscreen on or off; the mouse pointer shows only in a window.
void setFullscreen(bool full) {
  SDL_SetWindowFullscreen(gSdl.window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(full ? SDL_DISABLE : SDL_ENABLE);
  gSdl.layoutStale = true;
  gSdl.needPresent = true;
}

void toggleFullscreen() { setFullscreen(!isFullscreen()); }

// The screenshot key: the display at its native size as a PNG, written whole
// in the screenshots folder under a date-and-time name (or, without one, in
// the current folder under the first free borvik2-NNN.png); an existing file
// is never overwritten. Where it went is said in one line.
void writeScreenshot() {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  render::displayRgba(pixels, width, height);
  std::string path, error;
  const std::vector<uint8_t> png = pngOf(pixels, width, height);
  if (png.empty()) error = "the picture could not be encoded";
  if (png.empty() ||
      !desktop::saveScreenshot(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), path, error)) {
    std::fprintf(stderr, "cannot write a screenshot: %s\n", error.c_str());
    showMessage("no screenshot: " + error);
    return;
  }
  std::fprintf(stderr, "screenshot %s\n", path.c_str());
  showMessage("screenshot saved: " + path.substr(path.rfind('/') + 1));
}

bool isFullscreen() { return SDL_GetWindowFlags(gSdl.window) & SDL_WINDOW_FULLSCREEN_DESKTOP; }

void showTitle() { SDL_SetWindowTitle(gSdl.window, desktop::title(gSdl.paused, gSdl.muted).c_str()); }

}  // namespace hosts::window
