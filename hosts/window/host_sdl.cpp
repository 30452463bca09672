// The sdl host: a window that shows the display, plays the speaker and feeds keys in, in step with the wall clock.
//
// Models nothing of the machine itself; it looks at the model through host.h:
//   display   render::displayRgba, scaled into the window's own surface (sharp
//             4:3 or whole multiples, letterboxed); at a vertical refresh only
//             the window rows whose picture rows changed are redrawn and sent;
//   speaker   host::renderSpeaker into a queued 48 kHz mono SDL audio stream;
//   keyboard  SDL scancodes as scan-code set 1 keys (host::keyEvent), Ctrl+Break
//             and Ctrl+ScrollLock (host::ctrlBreak), the window's close (host::quit);
//   pads      a game controller's d-pad as the arrows, A as Insert, Start and B as Enter;
//   time      advance() sleeps in SDL_WaitEventTimeout until the wall clock
//             reaches the virtual time asked for; while the window has lost the
//             keyboard's focus virtual time stands still and the speaker is muted.
// Host keys: Alt+Enter toggles fullscreen, F12 writes a PNG screenshot.
// Host settings: BORVIK_SCALING (sharp or integer), BORVIK_PAUSE_ON_FOCUS_LOSS (0 or 1), read with the others.
#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "hosts/common/audio_queue.h"
#include "hosts/common/render.h"
#include "hosts/common/wall_clock.h"
#include "hosts/headless/headless.h"
#include "hosts/window/window.h"
#include "platform/host.h"

namespace platform::host {
namespace {

constexpr const char* kWindowTitle = "Borvik 2";
// The window's size at scale 1: the 4:3 picture of a 320 x 200 display with pixel aspect 1.2.
constexpr int kBaseWindowWidth = 320;
constexpr int kBaseWindowHeight = 240;
// Virtual time more than this far behind the wall clock is re-anchored rather than raced.
constexpr int64_t kMaxLagNs = 50'000'000;
// Virtual time may run this far ahead of the wall clock before the host sleeps;
// each sleep then lasts about this long, so a waiting program wakes the host
// about a hundred times a second rather than at every step of virtual time.
constexpr int64_t kMaxLeadNs = 10'000'000;
// While sleeping, wake at least this often to keep the audio queue fed.
constexpr int64_t kMaxSleepNs = 20'000'000;
// Without sleeping, look at the host's events at most this often.
constexpr int64_t kEventPollIntervalNs = 2'000'000;
// Audio: the device's buffer (10 ms); the queue's lead, how far its level may
// stray before it is mended in the speaker's silences, and the most it may hold.
constexpr int kAudioDeviceSamples = kAudioSampleRateHz / 100;
constexpr hosts::AudioQueueLimits kAudioQueue{kAudioSampleRateHz * 40 / 1000, kAudioSampleRateHz * 15 / 1000,
                                              kAudioSampleRateHz * 120 / 1000};
// At the end, the queue is played out for at most this long before the device closes.
constexpr int kAudioDrainMaxMs = 200;
// Blend weights of the sharp scaling, in 1/256ths.
constexpr uint32_t kWeightOne = 256;

// How the picture fills the window: the largest 4:3 rectangle with the
// straddled pixels blended, or the largest whole multiple of the picture
// (square pixels, so 320 x 200 shows at 16:10).
enum class Scaling { kSharp, kInteger };

// Where an output column (or row) of the window takes its colour: the source
// pixel, blended with the next one by weight/256 where it straddles the two.
struct Tap {
  int source = 0;
  uint32_t weight = 0;
};

// A game controller's button held down, and the machine's key it holds.
struct PadButton {
  SDL_JoystickID pad;
  uint8_t button;
  PhysicalKey key;
};

struct State {
  SDL_Window* window = nullptr;
  Scaling scaling = Scaling::kSharp;
  bool pauseOnFocusLoss = true;
  bool focused = true;  // the window has the keyboard's focus (as far as it was told)

  // The picture as rendered now and as it is in the window.
  std::vector<uint32_t> pixels, shownPixels;
  int pictureWidth = 0, pictureHeight = 0;
  // The window's surface and the picture's place in it; layoutStale when
  // the window's size changed, so the next present lays it out again.
  int surfaceWidth = 0, surfaceHeight = 0;
  bool layoutStale = true;
  SDL_Rect box{};
  std::vector<Tap> columnTaps, rowTaps;  // box.w and box.h entries
  std::vector<uint32_t> wideRows;        // each picture row widened to box.w
  std::vector<uint32_t> convertedRow;    // one output row, for surfaces not in XRGB
  std::vector<uint8_t> rowChanged;       // per picture row, in the present under way
  std::vector<SDL_Rect> updates;

  // What was last presented; a refresh presents only when this changes.
  uint64_t presentedKey = 0;
  bool presentedOnce = false;
  bool needPresent = true;  // the window was exposed or resized: show it whole again

  SDL_AudioDeviceID audio = 0;
  SpeakerSynth synth;
  std::vector<int16_t> samples;

  WallAnchor anchor;  // virtual time in step with the wall clock
  int64_t lastPollNs = 0;

  std::vector<PhysicalKey> keysDown;  // as the machine was told
  std::vector<PadButton> padButtons;  // held on game controllers
  int shotNumber = 0;
};
State gSdl;

int64_t wallNs() {
  static const uint64_t frequency = SDL_GetPerformanceFrequency();
  const uint64_t ticks = SDL_GetPerformanceCounter();
  return int64_t(ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency);
}

// --- Keys ------------------------------------------------------------------------

// The machine's key for a host scancode; code 0 when the machine has no such key.
PhysicalKey physicalKeyOf(SDL_Scancode sc) {
  // Letters, digits and punctuation by their place on the keyboard.
  static constexpr uint8_t kLetters[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return {kLetters[sc - SDL_SCANCODE_A]};
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return {uint8_t(0x02 + (sc - SDL_SCANCODE_1))};
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return {uint8_t(keys::kF1.code + (sc - SDL_SCANCODE_F1))};
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return keys::kEsc;
    case SDL_SCANCODE_MINUS: return {0x0C};
    case SDL_SCANCODE_EQUALS: return {0x0D};
    case SDL_SCANCODE_BACKSPACE: return keys::kBackspace;
    case SDL_SCANCODE_TAB: return keys::kTab;
    case SDL_SCANCODE_LEFTBRACKET: return {0x1A};
    case SDL_SCANCODE_RIGHTBRACKET: return {0x1B};
    case SDL_SCANCODE_RETURN: return keys::kEnter;
    case SDL_SCANCODE_KP_ENTER: return {keys::kEnter.code, true};
    case SDL_SCANCODE_LCTRL: return keys::kLeftCtrl;
    case SDL_SCANCODE_RCTRL: return {keys::kLeftCtrl.code, true};
    case SDL_SCANCODE_SEMICOLON: return {0x27};
    case SDL_SCANCODE_APOSTROPHE: return {0x28};
    case SDL_SCANCODE_GRAVE: return {0x29};
    case SDL_SCANCODE_LSHIFT: return keys::kLeftShift;
    case SDL_SCANCODE_BACKSLASH: return {0x2B};
    case SDL_SCANCODE_COMMA: return {0x33};
    case SDL_SCANCODE_PERIOD: return {0x34};
    case SDL_SCANCODE_SLASH: return {0x35};
    case SDL_SCANCODE_RSHIFT: return keys::kRightShift;
    case SDL_SCANCODE_LALT: return keys::kLeftAlt;
    case SDL_SCANCODE_RALT: return {keys::kLeftAlt.code, true};
    case SDL_SCANCODE_SPACE: return keys::kSpace;
    case SDL_SCANCODE_CAPSLOCK: return keys::kCapsLock;
    case SDL_SCANCODE_HOME: return keys::kHome;
    case SDL_SCANCODE_UP: return keys::kUp;
    case SDL_SCANCODE_PAGEUP: return keys::kPgUp;
    case SDL_SCANCODE_LEFT: return keys::kLeft;
    case SDL_SCANCODE_RIGHT: return keys::kRight;
    case SDL_SCANCODE_END: return keys::kEnd;
    case SDL_SCANCODE_DOWN: return keys::kDown;
    case SDL_SCANCODE_PAGEDOWN: return keys::kPgDn;
    case SDL_SCANCODE_INSERT: return keys::kInsert;
    case SDL_SCANCODE_DELETE: return keys::kDelete;
    default: return {};
  }
}

// Tells the machine of a key; returns false when it had nothing to tell.
bool sendKey(PhysicalKey key, bool down) {
  auto it = std::find(gSdl.keysDown.begin(), gSdl.keysDown.end(), key);
  if (down) {
    if (it == gSdl.keysDown.end()) gSdl.keysDown.push_back(key);
  } else {
    if (it == gSdl.keysDown.end()) return false;  // its press went to another window
    gSdl.keysDown.erase(it);
  }
  keyEvent(key, down);
  return true;
}

// Keys held when the window loses the keyboard would never come up: release them.
bool releaseAllKeys() {
  const bool any = !gSdl.keysDown.empty();
  while (!gSdl.keysDown.empty()) sendKey(gSdl.keysDown.back(), false);
  return any;
}

// The machine's key for a game controller's button; code 0 for the others.
PhysicalKey physicalKeyOfButton(uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return keys::kUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return keys::kDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return keys::kLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return keys::kRight;
    case SDL_CONTROLLER_BUTTON_A: return keys::kInsert;
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_START: return keys::kEnter;
    default: return {};
  }
}

bool padHolds(PhysicalKey key) {
  return std::any_of(gSdl.padButtons.begin(), gSdl.padButtons.end(), [&](const PadButton& b) { return b.key == key; });
}

// A controller's button went down or up; two buttons of one key (B and Start)
// hold it until both are up. Returns true when the machine was told.
bool padButton(SDL_JoystickID pad, uint8_t button, bool down) {
  const PhysicalKey key = physicalKeyOfButton(button);
  if (key.code == 0) return false;
  auto it = std::find_if(gSdl.padButtons.begin(), gSdl.padButtons.end(),
                         [&](const PadButton& b) { return b.pad == pad && b.button == button; });
  if (down) {
    if (it != gSdl.padButtons.end()) return false;
    const bool held = padHolds(key);
    gSdl.padButtons.push_back({pad, button, key});
    return !held && sendKey(key, true);
  }
  if (it == gSdl.padButtons.end()) return false;
  gSdl.padButtons.erase(it);
  return !padHolds(key) && sendKey(key, false);
}

// A controller was plugged in (by device index) or pulled out (by instance):
// opened, or closed with its held buttons let go.
bool padAdded(int deviceIndex) {
  if (SDL_IsGameController(deviceIndex)) SDL_GameControllerOpen(deviceIndex);
  return false;
}

bool padRemoved(SDL_JoystickID pad) {
  bool any = false;
  for (size_t i = gSdl.padButtons.size(); i-- > 0;)
    if (gSdl.padButtons[i].pad == pad) any |= padButton(pad, gSdl.padButtons[i].button, false);
  if (SDL_GameController* controller = SDL_GameControllerFromInstanceID(pad)) SDL_GameControllerClose(controller);
  return any;
}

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
  if (int64_t(w) * 3 > int64_t(h) * 4) w = h * 4 / 3;
  else h = w * 3 / 4;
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

// One picture row widened to the box's width through the column taps.
void widenRow(const uint32_t* source, uint32_t* out) {
  for (const Tap& tap : gSdl.columnTaps)
    *out++ = tap.weight == 0 ? source[tap.source] : blend(source[tap.source], source[tap.source + 1], tap.weight);
}

// An output row: a copy of one widened row, or two of them blended.
void composeRow(const Tap& tap, uint32_t* out) {
  const size_t width = size_t(gSdl.box.w);
  const uint32_t* a = &gSdl.wideRows[size_t(tap.source) * width];
  if (tap.weight == 0) {
    std::memcpy(out, a, width * sizeof(uint32_t));
    return;
  }
  const uint32_t* b = a + width;
  for (size_t x = 0; x < width; ++x) out[x] = blend(a[x], b[x], tap.weight);
}

// Lays the picture out in the window's surface anew: its box, its taps, and a
// black letterbox around it.
void layOut(SDL_Surface* surface, int width, int height) {
  gSdl.surfaceWidth = surface->w;
  gSdl.surfaceHeight = surface->h;
  gSdl.pictureWidth = width;
  gSdl.pictureHeight = height;
  gSdl.box = pictureBox(surface->w, surface->h, width, height);
  layTaps(gSdl.columnTaps, gSdl.box.w, width);
  layTaps(gSdl.rowTaps, gSdl.box.h, height);
  gSdl.wideRows.assign(size_t(gSdl.box.w) * height, 0);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  gSdl.layoutStale = false;
}

// Presents the current display in the window's surface. Picture rows that
// differ from the ones in the window are widened again; window rows drawn
// from them are composed again and sent, the rest stay as they are (a
// blinking cursor is two rows of one cell).
void present() {
  SDL_Surface* surface = SDL_GetWindowSurface(gSdl.window);  // a new one after a resize
  if (!surface || surface->w <= 0 || surface->h <= 0) return;
  int width = 0, height = 0;
  render::displayRgba(gSdl.pixels, width, height);
  const bool whole = gSdl.layoutStale || surface->w != gSdl.surfaceWidth || surface->h != gSdl.surfaceHeight ||
                     width != gSdl.pictureWidth || height != gSdl.pictureHeight;
  if (whole) layOut(surface, width, height);

  gSdl.rowChanged.assign(size_t(height), uint8_t(whole));
  bool anyChanged = whole;
  if (!whole) {
    for (int y = 0; y < height; ++y) {
      const size_t at = size_t(y) * width;
      if (std::memcmp(&gSdl.pixels[at], &gSdl.shownPixels[at], size_t(width) * sizeof(uint32_t)) != 0)
        gSdl.rowChanged[size_t(y)] = anyChanged = true;
    }
  }
  if (!anyChanged && !gSdl.needPresent) return;  // the same picture as in the window
  for (int y = 0; y < height; ++y)
    if (gSdl.rowChanged[size_t(y)]) widenRow(&gSdl.pixels[size_t(y) * width], &gSdl.wideRows[size_t(y) * gSdl.box.w]);

  // XRGB surfaces (the usual ones) take the rows as they are; others through SDL's conversion.
  const Uint32 format = surface->format->format;
  const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  if (!direct) gSdl.convertedRow.resize(size_t(gSdl.box.w));
  const int bytesPerPixel = surface->format->BytesPerPixel;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  gSdl.updates.clear();
  for (int y = 0; y < gSdl.box.h; ++y) {
    const Tap& tap = gSdl.rowTaps[size_t(y)];
    if (!gSdl.rowChanged[size_t(tap.source)] && !(tap.weight && gSdl.rowChanged[size_t(tap.source) + 1])) continue;
    uint8_t* row = static_cast<uint8_t*>(surface->pixels) + size_t(gSdl.box.y + y) * surface->pitch +
                   size_t(gSdl.box.x) * bytesPerPixel;
    if (direct) {
      composeRow(tap, reinterpret_cast<uint32_t*>(row));
    } else {
      composeRow(tap, gSdl.convertedRow.data());
      SDL_ConvertPixels(gSdl.box.w, 1, SDL_PIXELFORMAT_ARGB8888, gSdl.convertedRow.data(), gSdl.box.w * 4, format,
                        row, surface->pitch);
    }
    SDL_Rect& last = gSdl.updates.empty() ? gSdl.updates.emplace_back(SDL_Rect{gSdl.box.x, gSdl.box.y + y, gSdl.box.w, 0})
                                          : gSdl.updates.back();
    if (last.y + last.h == gSdl.box.y + y) ++last.h;
    else gSdl.updates.push_back({gSdl.box.x, gSdl.box.y + y, gSdl.box.w, 1});
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole || gSdl.needPresent) SDL_UpdateWindowSurface(gSdl.window);
  else if (!gSdl.updates.empty()) SDL_UpdateWindowSurfaceRects(gSdl.window, gSdl.updates.data(), int(gSdl.updates.size()));
  gSdl.shownPixels.swap(gSdl.pixels);
  gSdl.needPresent = false;
}

bool windowVisible() {
  return !(SDL_GetWindowFlags(gSdl.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

void presentIfChanged() {
  if (!windowVisible()) return;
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

void toggleFullscreen() { setFullscreen(!(SDL_GetWindowFlags(gSdl.window) & SDL_WINDOW_FULLSCREEN_DESKTOP)); }

// Writes RGB pixels as a PNG; false when libpng fails.
bool writePng(FILE* file, const std::vector<uint32_t>& pixels, int width, int height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<uint8_t> row(size_t(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[size_t(y) * width + x];
      row[x * 3] = uint8_t(p >> 16);
      row[x * 3 + 1] = uint8_t(p >> 8);
      row[x * 3 + 2] = uint8_t(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// F12: the display at its native size as a PNG in the current directory,
// under the first free name borvik2-NNN.png (an existing file is never overwritten).
void writeScreenshot() {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  render::displayRgba(pixels, width, height);
  char name[32] = "";
  FILE* file = nullptr;
  while (!file && gSdl.shotNumber < 1000) {
    std::snprintf(name, sizeof name, "borvik2-%03d.png", gSdl.shotNumber++);
    file = std::fopen(name, "wbx");
  }
  if (!file) {
    std::fprintf(stderr, "cannot write a screenshot: no free name\n");
    return;
  }
  const bool written = writePng(file, pixels, width, height);
  if (std::fclose(file) != 0 || !written) {
    std::remove(name);
    std::fprintf(stderr, "cannot write %s\n", name);
  }
}


// --- Events ----------------------------------------------------------------------

// Handles one host event; returns true when it was a key for the machine.
bool handleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      quit();
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
          gSdl.focused = false;
          return releaseAllKeys();
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          gSdl.focused = true;
          return false;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          gSdl.layoutStale = true;
          gSdl.needPresent = true;
          return false;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
          gSdl.needPresent = true;
          return false;
        default:
          return false;
      }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = e.type == SDL_KEYDOWN;
      if (down && e.key.repeat) return false;  // the machine repeats on its own
      const SDL_Scancode sc = e.key.keysym.scancode;
      const SDL_Keymod mod = SDL_Keymod(e.key.keysym.mod);
      if (down && (mod & KMOD_ALT) && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)) {
        toggleFullscreen();
        return false;
      }
      if (sc == SDL_SCANCODE_F12) {
        if (down) writeScreenshot();
        return false;
      }
      if ((sc == SDL_SCANCODE_PAUSE || sc == SDL_SCANCODE_SCROLLLOCK) && (mod & KMOD_CTRL)) {
        if (!down) return false;
        ctrlBreak();
        return true;
      }
      const PhysicalKey key = physicalKeyOf(sc);
      return key.code != 0 && sendKey(key, down);
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      return padButton(e.cbutton.which, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
    case SDL_CONTROLLERDEVICEADDED:
      return padAdded(e.cdevice.which);
    case SDL_CONTROLLERDEVICEREMOVED:
      return padRemoved(e.cdevice.which);
    default:
      return false;
  }
}

// Handles every waiting event; returns true when a key for the machine arrived.
bool pollEvents() {
  bool key = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) key |= handleEvent(e);
  return key;
}
// --- Audio -----------------------------------------------------------------------

// Queues the speaker's samples up to the clock, at the queue's lead over the
// device (hosts::levelAudio: the level is mended in the speaker's silences,
// so no tone is cut or parted for it).
void feedAudio(uint64_t untilClock) {
  if (!gSdl.audio) return;
  gSdl.samples.clear();
  renderSpeaker(gSdl.synth, untilClock, gSdl.samples);
  const size_t queued = SDL_GetQueuedAudioSize(gSdl.audio) / sizeof(int16_t);
  const size_t first = hosts::levelAudio(queued, gSdl.samples, kAudioQueue);
  if (first < gSdl.samples.size())
    SDL_QueueAudio(gSdl.audio, gSdl.samples.data() + first, uint32_t((gSdl.samples.size() - first) * sizeof(int16_t)));
}

// The program ended: what the speaker said up to its end is played out
// before the device closes (the queue holds about the lead).
void drainAudio() {
  if (!gSdl.audio) return;
  feedAudio(now());
  for (int waitedMs = 0; SDL_GetQueuedAudioSize(gSdl.audio) > 0 && waitedMs < kAudioDrainMaxMs; waitedMs += 5)
    SDL_Delay(5);
}

// While the window has lost the keyboard's focus: no virtual time passes (so a
// recording of the run replays exactly), the speaker is muted, and the host
// sleeps until an event comes, showing the picture again when it is exposed.
void waitForFocus() {
  if (gSdl.audio) {
    SDL_PauseAudioDevice(gSdl.audio, 1);
    SDL_ClearQueuedAudio(gSdl.audio);
  }
  while (!gSdl.focused) {
    SDL_Event e;
    if (SDL_WaitEvent(&e)) handleEvent(e);
    if (gSdl.needPresent) presentIfChanged();
  }
  if (gSdl.audio) SDL_PauseAudioDevice(gSdl.audio, 0);
  gSdl.anchor.anchored = false;  // the wall clock moved on without the machine
}

bool start(const char* programName) {
  gSdl.scaling = settings().integerScaling ? Scaling::kInteger : Scaling::kSharp;
  gSdl.pauseOnFocusLoss = settings().pauseOnFocusLoss;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#ifdef __linux__
  // Without a Wayland session, probing for one only prints a complaint: go
  // straight to X11 (or the console's own display).
  if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("WAYLAND_DISPLAY"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
#endif
  // The window's surface goes straight to X11's shared memory rather than
  // through an OpenGL texture, which without a GPU is drawn whole on the CPU
  // at every present.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
    return false;
  }
  // SDL falls back to its offscreen or dummy video driver when there is no
  // display; those show nothing, so they count only when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (!SDL_strcmp(driver, "offscreen") || !SDL_strcmp(driver, "dummy")) &&
      !(asked && SDL_strcasecmp(asked, driver) == 0)) {
    std::fprintf(stderr, "cannot open a window: no display\n");
    SDL_Quit();
    return false;
  }
  const Settings& settings = platform::settings();
  const int scale = std::max(1, settings.scale);
  gSdl.window = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 kBaseWindowWidth * scale, kBaseWindowHeight * scale, SDL_WINDOW_RESIZABLE);
  if (!gSdl.window || !SDL_GetWindowSurface(gSdl.window)) {
    std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
    if (gSdl.window) SDL_DestroyWindow(gSdl.window);
    gSdl.window = nullptr;
    SDL_Quit();
    return false;
  }
  SDL_SetWindowMinimumSize(gSdl.window, kBaseWindowWidth, kBaseWindowHeight);
  if (settings.fullscreen) setFullscreen(true);

  // Sound and game controllers are welcome but not required.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{}, have{};
    want.freq = kAudioSampleRateHz;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kAudioDeviceSamples;
    gSdl.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (gSdl.audio) SDL_PauseAudioDevice(gSdl.audio, 0);
  }
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);  // controllers present now arrive as added events
  gSdl.needPresent = true;
  presentIfChanged();
  return true;
}

// Keys go to the machine as they arrive; it stamps them with the virtual time
// this call returns.
uint64_t advance(uint64_t untilClock) {
  if (gSdl.pauseOnFocusLoss && !gSdl.focused) waitForFocus();
  const uint64_t startClock = now();
  int64_t wall = wallNs();
  anchorUnlessInStep(gSdl.anchor, wall, startClock, kMaxLagNs);
  if (untilClock <= startClock) return startClock;
  const int64_t target = wallOfClock(gSdl.anchor, untilClock);
  if (target <= wall + kMaxLeadNs) {
    // Not far enough ahead to sleep: a glance at the events now and then.
    if (wall - gSdl.lastPollNs >= kEventPollIntervalNs) {
      gSdl.lastPollNs = wall;
      if (pollEvents()) return std::clamp(clockOfWall(gSdl.anchor, wall), startClock, untilClock);
    }
    return untilClock;
  }
  for (;;) {
    const bool key = pollEvents();
    wall = wallNs();
    gSdl.lastPollNs = wall;
    const uint64_t reached = std::clamp(clockOfWall(gSdl.anchor, wall), startClock, untilClock);
    feedAudio(reached);
    if (key) return reached;
    if (gSdl.pauseOnFocusLoss && !gSdl.focused) return reached;  // the next advance waits for the focus
    if (wall >= target) return untilClock;
    if (gSdl.needPresent) presentIfChanged();
    const int64_t sleepNs = std::min(target - wall, kMaxSleepNs);
    SDL_Event e;
    // Round up so the wait does not end a fraction of a millisecond early and spin.
    if (SDL_WaitEventTimeout(&e, int((sleepNs + 999'999) / 1'000'000)) && handleEvent(e)) {
      const uint64_t at = std::clamp(clockOfWall(gSdl.anchor, wallNs()), startClock, untilClock);
      feedAudio(at);
      return at;
    }
  }
}

void refresh(uint64_t clock) {
  feedAudio(clock);
  presentIfChanged();
}

void finish(int exitCode) {
  drainAudio();
  if (gSdl.audio) SDL_CloseAudioDevice(gSdl.audio);
  gSdl.audio = 0;
  if (gSdl.window) SDL_DestroyWindow(gSdl.window);
  gSdl.window = nullptr;
  SDL_Quit();
}

}  // namespace

constexpr Host kSdlHost{start, advance, refresh, finish};

}  // namespace platform::host

namespace hosts::window {

const platform::host::Host& host() { return platform::host::kSdlHost; }

int run(int argc, char** argv, const char* programName, void (*programMain)()) {
  return platform::run(argc, argv, programName, programMain, {&host(), &headless::host()});
}

}  // namespace hosts::window
