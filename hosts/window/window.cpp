// SPDX-License-Identifier: GPL-2.0-or-later
// The window host (BORVIK_HOST=sdl): a window that shows the display, plays the speaker and feeds keys in, in step with the wall clock.
//
// Models nothing of the machine itself; it looks at the model through host.h:
//   display   mode 13h's bytes through the DAC (render::dacColours), the text
//             screen line by line (render::textLine), scaled into the window's
//             own surface (sharp 4:3 or whole multiples, letterboxed); at a
//             vertical refresh only the columns of the picture rows that
//             changed are redrawn and sent (present.cpp);
//   speaker   host::renderSpeaker into a queued 48 kHz mono SDL audio stream
//             (audio.cpp);
//   keyboard  SDL scancodes as scan-code set 1 keys (host::keyEvent), Ctrl+Break
//             and Ctrl+ScrollLock (host::ctrlBreak), the window's close (host::quit)
//             (input.cpp);
//   pads      a game controller's buttons as bound (by default the d-pad as the arrows,
//             A Insert, B and Start Enter, X space, Back Esc, Y y, the shoulders n);
//   time      advance() sleeps in SDL_WaitEventTimeout until the wall clock
//             reaches the virtual time asked for; while the window has lost the
//             keyboard's focus, or the pause key holds it, virtual time stands
//             still and the speaker is muted (pacing.cpp).
// Host keys: Alt+Enter toggles fullscreen; the keys bound to the window's own
// actions (by default Pause, F7 to F12) pause, quieter, louder, mute, quit,
// fullscreen and screenshot; the other bound keys and pad buttons give the keys
// of the machine they are bound to (desktop.cpp).
// Host settings: BORVIK_SCALING, BORVIK_PAUSE_ON_FOCUS_LOSS, BORVIK_WINDOW_SIZE,
// BORVIK_SPEAKER, BORVIK_VOLUME, BORVIK_KEYS, BORVIK_PAD, BORVIK_SCREENSHOTS,
// BORVIK_WINDOW_REPORT and BORVIK_AUDIO_LOG, read with the others.
// The window's class is the desktop entry's id (its StartupWMClass); its icon is
// the drawn one beside the data folder, as installed (share/borvik2 and
// share/icons) and as in a build tree (data and icons).
#include "hosts/window/window.h"

#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/recording.h"
#include "hosts/headless/headless.h"
#include "hosts/window/desktop.h"
#include "hosts/window/sdl_library.h"
#include "hosts/window/window_state.h"
#include "session/run.h"
#include "session/settings.h"
#include "session/window_actions.h"

namespace hosts::window {

State gSdl;

namespace {

constexpr const char* kWindowClass = "org.borvik2.Borvik2";
// From the data folder, the current directory of every program on the machine.
constexpr const char* kWindowIconPath = "../icons/hicolor/64x64/apps/borvik2.png";
// From the program's own folder, for a data folder elsewhere (--data): an
// installed program in lib/borvik2 beside share/icons, or a build tree's in
// bin beside icons.
constexpr const char* kWindowIconFromPrograms[] = {"../../share/icons/hicolor/64x64/apps/borvik2.png",
                                                   "../icons/hicolor/64x64/apps/borvik2.png"};
// The window's size at scale 1: the 4:3 picture of a 320 x 200 display with pixel aspect 1.2.
constexpr int kBaseWindowWidth = 320;
constexpr int kBaseWindowHeight = 240;

// The window's icon from the RGBA PNG file; without the file (or with a broken
// one) the window keeps the desktop's generic icon.
bool setWindowIcon(SDL_Window* window, const char* path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), int(image.width), int(image.height), 32,
                                                         int(PNG_IMAGE_ROW_STRIDE(image)), SDL_PIXELFORMAT_RGBA32);
  if (!icon) return false;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
  return true;
}

// What to try when no window opens: the display, a run without one, the page.
constexpr const char* kNoWindowHint =
    " (is DISPLAY or WAYLAND_DISPLAY set to a running display? borvik2 --headless DIR plays without a window, "
    "and the web page plays in a browser)";

bool start(const char* programName) {
  gSdl.program = programName;
  gSdl.scaling = session::settings().integerScaling ? Scaling::kInteger : Scaling::kSharp;
  gSdl.pauseOnFocusLoss = session::settings().pauseOnFocusLoss;
  if (std::string why; !sdl::load(why)) {
    std::fprintf(stderr, "cannot open a window: %s%s\n", why.c_str(), kNoWindowHint);
    return false;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#ifdef __linux__
  // Without a Wayland session, probing for one only prints a complaint: go
  // straight to X11 (or the console's own display).
  if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
#endif
  // The window's surface goes straight to X11's shared memory rather than
  // through an OpenGL texture, which without a GPU is drawn whole on the CPU
  // at every present.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  // The window's class on X11 and its application id on Wayland, read when
  // the video starts; a class set in the environment stays.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", kWindowClass, 0);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", kWindowClass, 0);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "cannot open a window: %s%s\n", SDL_GetError(), kNoWindowHint);
    return false;
  }
  // SDL falls back to its offscreen or dummy video driver when there is no
  // display; those show nothing, so they count only when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (!SDL_strcmp(driver, "offscreen") || !SDL_strcmp(driver, "dummy")) &&
      !(asked && SDL_strcasecmp(asked, driver) == 0)) {
    std::fprintf(stderr, "cannot open a window: no display%s\n", kNoWindowHint);
    SDL_Quit();
    return false;
  }
  const session::Settings& settings = session::settings();
  gSdl.volume = settings.volume;
  gSdl.messages.enabled = settings.messages;
  int width = 0, height = 0;
  desktop::firstSize(kBaseWindowWidth, kBaseWindowHeight, width, height);
  gSdl.windowedWidth = width;
  gSdl.windowedHeight = height;
  gSdl.window = SDL_CreateWindow(desktop::title(false, false).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 width, height, SDL_WINDOW_RESIZABLE);
  if (!gSdl.window || !SDL_GetWindowSurface(gSdl.window)) {
    std::fprintf(stderr, "cannot open a window: %s%s\n", SDL_GetError(), kNoWindowHint);
    if (gSdl.window) SDL_DestroyWindow(gSdl.window);
    gSdl.window = nullptr;
    SDL_Quit();
    return false;
  }
  SDL_SetWindowMinimumSize(gSdl.window, kBaseWindowWidth, kBaseWindowHeight);
  if (!setWindowIcon(gSdl.window, kWindowIconPath)) {
    if (char* folder = SDL_GetBasePath()) {  // the program's folder, with its separator
      for (const char* path : kWindowIconFromPrograms)
        if (setWindowIcon(gSdl.window, (std::string(folder) + path).c_str())) break;
      SDL_free(folder);
    }
  }
  if (settings.fullscreen) setFullscreen(true);

  // Sound and game controllers are welcome but not required.
  openAudio();
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);  // controllers present now arrive as added events
  gSdl.needPresent = true;
  presentIfChanged();
  gSdl.quitKey = false;
  gSdl.outputsFailed = false;
  if (!recording::start()) {
    closeAudio();
    SDL_DestroyWindow(gSdl.window);
    gSdl.window = nullptr;
    SDL_Quit();
    return false;
  }
  return true;
}

// Keys go to the machine as they arrive; it stamps them with the virtual time

void refresh(uint64_t clock) {
  recording::keep();
  feedSound(clock);
  presentIfChanged();
}

// The program restarts for a rewind: the sound queued belongs to the run that is gone.
void restart() {
  recording::restart();
  if (gSdl.audio) {
    SDL_ClearQueuedAudio(gSdl.audio);
    SDL_PauseAudioDevice(gSdl.audio, 0);  // a pause's mute comes again at the next advance
  }
  gSdl.speaker.restart();
}

// The rewound run reached its moment: sound from here on, the picture at once, paced anew.
void live(uint64_t clock) {
  gSdl.speaker.skip(clock);
  gSdl.pacer.anchor.anchored = false;
  gSdl.needPresent = true;
  presentIfChanged();
}

// A rewound or loaded run replays its keys at full speed: the window's own
// close and quit key end it at once; every other event waits (keys for the
// machine are dropped, as it replays what it already holds).
constexpr int64_t kCatchUpLookNs = 10'000'000;  // a hundred times a second of the wall clock
void catchingUp(uint64_t) {
  recording::keep();
  if (const int signal = recording::signalled()) platform::host::endRun(128 + signal);
  const int64_t nowNs = hosts::wallNs();
  if (nowNs - gSdl.lastCatchUpLookNs < kCatchUpLookNs) return;
  gSdl.lastCatchUpLookNs = nowNs;
  for (SDL_Event e; SDL_PollEvent(&e);) {
    const bool quitKey = e.type == SDL_KEYDOWN && !e.key.repeat &&
                         desktop::ofKey(e.key.keysym.scancode).action == settings::actionOf("quit");
    if (e.type == SDL_QUIT || quitKey) {
      gSdl.closed = true;
      gSdl.quitKey = quitKey;
      platform::host::quit();
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && !isFullscreen())
      SDL_GetWindowSize(gSdl.window, &gSdl.windowedWidth, &gSdl.windowedHeight);
  }
}

void finish(int exitCode) {
  gSdl.outputsFailed = !recording::finish(exitCode, gSdl.quitKey ? "quit" : gSdl.closed ? "close" : "");
  if (gSdl.window)
    desktop::report(gSdl.closed, isFullscreen(), gSdl.windowedWidth, gSdl.windowedHeight,
                    session::settings().speaker && !gSdl.audio);
  closeAudio();
  if (gSdl.window) SDL_DestroyWindow(gSdl.window);
  gSdl.window = nullptr;
  SDL_Quit();
}

int exitCode(int programCode) { return gSdl.outputsFailed && programCode == 0 ? 1 : programCode; }

constexpr platform::host::Host kWindowHost{.start = start,
                                           .advance = advance,
                                           .refresh = refresh,
                                           .finish = finish,
                                           .restart = restart,
                                           .live = live,
                                           .catchingUp = catchingUp,
                                           .exitCode = exitCode};

}  // namespace

const platform::host::Host& host() { return kWindowHost; }

int run(int argc, char** argv, const char* programName, void (*programMain)()) {
  const int code = session::run(argc, argv, programName, programMain, {&host(), &headless::host()});
  recording::endBySignalIfAsked();
  return code;
}

}  // namespace hosts::window
