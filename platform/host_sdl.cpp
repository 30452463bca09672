// The sdl host: a window that shows the display, plays the speaker and feeds keys in, in step with the wall clock.
//
// Models nothing of the machine itself; it looks at the model through host.h:
//   display   render::displayRgba, scaled sharply to 4:3 and letterboxed;
//             presented at a vertical refresh when the picture changed;
//   speaker   host::renderSpeaker into a queued 48 kHz mono SDL audio stream;
//   keyboard  SDL scancodes as scan-code set 1 keys (host::keyEvent), Ctrl+Break
//             and Ctrl+ScrollLock (host::ctrlBreak), the window's close (host::quit);
//   time      advance() sleeps in SDL_WaitEventTimeout until the wall clock
//             reaches the virtual time asked for.
// Host keys: Alt+Enter toggles fullscreen, F12 writes a PNG screenshot.
#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
// Audio: the device's buffer (10 ms), the lead the queue keeps, and the most it may hold.
constexpr int kAudioDeviceSamples = kAudioSampleRateHz / 100;
constexpr int kAudioLeadSamples = kAudioSampleRateHz * 40 / 1000;
constexpr int kAudioMaxQueuedSamples = kAudioSampleRateHz * 120 / 1000;

struct State {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;  // the display at native size
  SDL_Texture* upscaled = nullptr; // the picture at an integer multiple (nearest)
  int pictureWidth = 0, pictureHeight = 0;
  int upscaledWidth = 0, upscaledHeight = 0;
  bool targetsSupported = false;
  bool texturesLost = false;         // the renderer dropped the contents of its targets
  std::vector<uint32_t> pixels;      // the display as rendered now
  std::vector<uint32_t> shownPixels; // the display on the screen

  // What was last presented; a refresh presents only when this changes.
  uint64_t presentedKey = 0;
  bool presentedOnce = false;
  bool needPresent = true;  // the window was exposed or resized

  SDL_AudioDeviceID audio = 0;
  SpeakerSynth synth;
  std::vector<int16_t> samples;

  // Wall-clock anchor: virtual time anchorClock happened at anchorNs.
  bool anchored = false;
  int64_t anchorNs = 0;
  uint64_t anchorClock = 0;
  int64_t lastPollNs = 0;

  std::vector<PhysicalKey> keysDown;  // as the machine was told
  int shotNumber = 0;
};
State gSdl;

int64_t wallNs() {
  static const uint64_t frequency = SDL_GetPerformanceFrequency();
  const uint64_t ticks = SDL_GetPerformanceCounter();
  return int64_t(ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency);
}

// The wall-clock moment of a virtual time at or after the anchor; saturates
// far in the future (a wait with no end).
int64_t wallOfClock(uint64_t clock) {
  constexpr uint64_t kFarClocks = uint64_t(kTimerInputClockHz) * 86400 * 365;
  const uint64_t delta = std::min(clock - std::min(clock, gSdl.anchorClock), kFarClocks);
  return gSdl.anchorNs + int64_t(delta / kTimerInputClockHz * 1'000'000'000 +
                              delta % kTimerInputClockHz * 1'000'000'000 / kTimerInputClockHz);
}

uint64_t clockOfWall(int64_t ns) {
  if (ns <= gSdl.anchorNs) return gSdl.anchorClock;
  const uint64_t delta = uint64_t(ns - gSdl.anchorNs);
  return gSdl.anchorClock + delta / 1'000'000'000 * kTimerInputClockHz +
         delta % 1'000'000'000 * kTimerInputClockHz / 1'000'000'000;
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

// --- Display ---------------------------------------------------------------------

// The picture's place in the window: the largest centred 4:3 rectangle.
SDL_Rect letterbox(int windowWidth, int windowHeight) {
  int w = windowWidth, h = windowHeight;
  if (int64_t(w) * 3 > int64_t(h) * 4) w = h * 4 / 3;
  else h = w * 3 / 4;
  return {(windowWidth - w) / 2, (windowHeight - h) / 2, std::max(w, 1), std::max(h, 1)};
}

void destroyTexture(SDL_Texture*& texture) {
  if (texture) SDL_DestroyTexture(texture);
  texture = nullptr;
}

// The rectangle of pixels that differ between two pictures of one size; empty when none do.
SDL_Rect changedRect(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width, int height) {
  int top = height, bottom = -1, left = width, right = -1;
  for (int y = 0; y < height; ++y) {
    const uint32_t* ra = &a[size_t(y) * width];
    const uint32_t* rb = &b[size_t(y) * width];
    if (std::equal(ra, ra + width, rb)) continue;
    top = std::min(top, y);
    bottom = y;
    int x0 = 0, x1 = width - 1;
    while (ra[x0] == rb[x0]) ++x0;
    while (ra[x1] == rb[x1]) --x1;
    left = std::min(left, x0);
    right = std::max(right, x1);
  }
  if (bottom < 0) return {0, 0, 0, 0};
  return {left, top, right - left + 1, bottom - top + 1};
}

// Presents the current display. Sharp scaling: nearest-neighbour up to the
// smallest integer multiple at least as large as the letterbox, then linear
// filtering down to it, so pixels stay crisp at any window size. Only the
// part of the picture that changed is uploaded and upscaled again (a blinking
// cursor is one cell); the upscaled texture keeps the rest.
void present() {
  int width = 0, height = 0;
  render::displayRgba(gSdl.pixels, width, height);
  bool whole = false;
  if (width != gSdl.pictureWidth || height != gSdl.pictureHeight || !gSdl.picture) {
    destroyTexture(gSdl.picture);
    gSdl.picture = SDL_CreateTexture(gSdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     width, height);
    if (!gSdl.picture) return;
    SDL_SetTextureScaleMode(gSdl.picture, SDL_ScaleModeNearest);
    gSdl.pictureWidth = width;
    gSdl.pictureHeight = height;
    whole = true;
  }
  int outputWidth = 0, outputHeight = 0;
  SDL_GetRendererOutputSize(gSdl.renderer, &outputWidth, &outputHeight);
  const SDL_Rect box = letterbox(outputWidth, outputHeight);
  const int factorX = std::max(1, (box.w + width - 1) / width);
  const int factorY = std::max(1, (box.h + height - 1) / height);
  if (gSdl.targetsSupported &&
      (width * factorX != gSdl.upscaledWidth || height * factorY != gSdl.upscaledHeight || !gSdl.upscaled)) {
    destroyTexture(gSdl.upscaled);
    gSdl.upscaledWidth = width * factorX;
    gSdl.upscaledHeight = height * factorY;
    gSdl.upscaled = SDL_CreateTexture(gSdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                      gSdl.upscaledWidth, gSdl.upscaledHeight);
    if (gSdl.upscaled) SDL_SetTextureScaleMode(gSdl.upscaled, SDL_ScaleModeLinear);
    whole = true;
  }
  if (gSdl.texturesLost) whole = true;
  const SDL_Rect changed = whole ? SDL_Rect{0, 0, width, height}
                                 : changedRect(gSdl.pixels, gSdl.shownPixels, width, height);
  if (changed.w == 0 && !gSdl.needPresent) return;  // the same picture as on the screen
  if (changed.w > 0) {
    const uint32_t* first = &gSdl.pixels[size_t(changed.y) * width + changed.x];
    SDL_UpdateTexture(gSdl.picture, &changed, first, width * int(sizeof(uint32_t)));
  }
  SDL_Texture* source = gSdl.picture;
  if (gSdl.upscaled && SDL_SetRenderTarget(gSdl.renderer, gSdl.upscaled) == 0) {
    const SDL_Rect scaled{changed.x * factorX, changed.y * factorY, changed.w * factorX, changed.h * factorY};
    if (changed.w > 0) SDL_RenderCopy(gSdl.renderer, gSdl.picture, &changed, &scaled);
    SDL_SetRenderTarget(gSdl.renderer, nullptr);
    source = gSdl.upscaled;
  }
  SDL_SetRenderDrawColor(gSdl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(gSdl.renderer);
  SDL_RenderCopy(gSdl.renderer, source, nullptr, &box);
  SDL_RenderPresent(gSdl.renderer);
  gSdl.shownPixels.swap(gSdl.pixels);
  gSdl.needPresent = false;
  gSdl.texturesLost = false;
}

// What the picture depends on: the display hash, and in text mode the blink
// phases and the cursor, which the hash does not cover.
uint64_t pictureKey() {
  uint64_t key = displayHash();
  if (videoMode() != kModeVga320x200) {
    const uint64_t extra = uint64_t(textBlinkOn()) | uint64_t(cursorBlinkOn()) << 1 |
                           uint64_t(cursorColumn() & 0xFF) << 2 | uint64_t(cursorRow() & 0xFF) << 10;
    key ^= (extra + 1) * 0x9E3779B97F4A7C15ull;
  }
  return key;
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
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) return releaseAllKeys();
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_RESTORED)
        gSdl.needPresent = true;
      return false;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      gSdl.texturesLost = true;
      gSdl.needPresent = true;
      return false;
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

// Queues the speaker's samples up to the clock. The queue keeps a short lead
// over the device; samples beyond its limit (after a stall) are dropped oldest
// first, so the sound never lags the picture.
void feedAudio(uint64_t untilClock) {
  if (!gSdl.audio) return;
  gSdl.samples.clear();
  renderSpeaker(gSdl.synth, untilClock, gSdl.samples);
  const int queued = int(SDL_GetQueuedAudioSize(gSdl.audio) / sizeof(int16_t));
  if (queued == 0 && !gSdl.samples.empty()) {
    // Underrun (start or a stall): put the lead back in front of the new samples.
    gSdl.samples.insert(gSdl.samples.begin(), kAudioLeadSamples, 0);
  }
  const size_t room = size_t(std::max(0, kAudioMaxQueuedSamples - queued));
  size_t first = gSdl.samples.size() > room ? gSdl.samples.size() - room : 0;
  if (first < gSdl.samples.size())
    SDL_QueueAudio(gSdl.audio, gSdl.samples.data() + first, uint32_t((gSdl.samples.size() - first) * sizeof(int16_t)));
}

// --- The host's operations --------------------------------------------------------

bool start(const char* programName) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#ifdef __linux__
  // Without a Wayland session, probing for one only prints a complaint: go
  // straight to X11 (or the console's own display).
  if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("WAYLAND_DISPLAY"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
#endif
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
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  gSdl.window = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              kBaseWindowWidth * scale, kBaseWindowHeight * scale, flags);
  if (gSdl.window) gSdl.renderer = SDL_CreateRenderer(gSdl.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (gSdl.window && !gSdl.renderer) gSdl.renderer = SDL_CreateRenderer(gSdl.window, -1, 0);
  if (!gSdl.window || !gSdl.renderer) {
    std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
    if (gSdl.window) SDL_DestroyWindow(gSdl.window);
    gSdl.window = nullptr;
    SDL_Quit();
    return false;
  }
  SDL_RendererInfo info;
  gSdl.targetsSupported = SDL_GetRendererInfo(gSdl.renderer, &info) == 0 && (info.flags & SDL_RENDERER_TARGETTEXTURE);
  SDL_SetWindowMinimumSize(gSdl.window, kBaseWindowWidth, kBaseWindowHeight);
  if (settings.fullscreen) setFullscreen(true);

  // Sound is welcome but not required: without a device the program runs silent.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{}, have{};
    want.freq = kAudioSampleRateHz;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kAudioDeviceSamples;
    gSdl.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (gSdl.audio) SDL_PauseAudioDevice(gSdl.audio, 0);
  }
  gSdl.needPresent = true;
  presentIfChanged();
  return true;
}

// Keys go to the machine as they arrive; it stamps them with the virtual time
// this call returns.
uint64_t advance(uint64_t untilClock) {
  const uint64_t startClock = now();
  int64_t wall = wallNs();
  if (!gSdl.anchored || wall - wallOfClock(startClock) > kMaxLagNs) {
    gSdl.anchored = true;
    gSdl.anchorNs = wall;
    gSdl.anchorClock = startClock;
  }
  if (untilClock <= startClock) return startClock;
  const int64_t target = wallOfClock(untilClock);
  if (target <= wall + kMaxLeadNs) {
    // Not far enough ahead to sleep: a glance at the events now and then.
    if (wall - gSdl.lastPollNs >= kEventPollIntervalNs) {
      gSdl.lastPollNs = wall;
      if (pollEvents()) return std::clamp(clockOfWall(wall), startClock, untilClock);
    }
    return untilClock;
  }
  for (;;) {
    const bool key = pollEvents();
    wall = wallNs();
    gSdl.lastPollNs = wall;
    const uint64_t reached = std::clamp(clockOfWall(wall), startClock, untilClock);
    feedAudio(reached);
    if (key) return reached;
    if (wall >= target) return untilClock;
    if (gSdl.needPresent) presentIfChanged();
    const int64_t sleepNs = std::min(target - wall, kMaxSleepNs);
    SDL_Event e;
    // Round up so the wait does not end a fraction of a millisecond early and spin.
    if (SDL_WaitEventTimeout(&e, int((sleepNs + 999'999) / 1'000'000)) && handleEvent(e)) {
      const uint64_t at = std::clamp(clockOfWall(wallNs()), startClock, untilClock);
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
  if (gSdl.audio) SDL_CloseAudioDevice(gSdl.audio);
  gSdl.audio = 0;
  destroyTexture(gSdl.picture);
  destroyTexture(gSdl.upscaled);
  if (gSdl.renderer) SDL_DestroyRenderer(gSdl.renderer);
  if (gSdl.window) SDL_DestroyWindow(gSdl.window);
  gSdl.renderer = nullptr;
  gSdl.window = nullptr;
  SDL_Quit();
}

constexpr Host kSdlHost{start, advance, refresh, finish};

}  // namespace

const Host& sdlHost() { return kSdlHost; }

}  // namespace platform::host
