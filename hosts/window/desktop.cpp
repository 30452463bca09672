// SPDX-License-Identifier: GPL-2.0-or-later
// The window host's desktop settings: bindings, its own actions, volume, title, first size, screenshots' folder, report.
#include "hosts/window/desktop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "hosts/common/key_map.h"
#include "platform/file_io.h"
#include "session/desktop_settings.h"
#include "session/settings.h"

namespace hosts::window::desktop {

using session::settings;

namespace {

constexpr const char* kTitle = "Borvik 2";
// Room kept for a window manager's title bar and frame when the first size is fitted.
constexpr int kFrameAllowancePx = 48;

Bound ofTarget(size_t target) {
  if (target < size_t(settings::kMachineTargets)) return {hosts::keymap::machineKeyOfTarget(int(target)), -1};
  return {{}, int(target) - settings::kMachineTargets};
}

Bound bound(const std::vector<std::vector<int>>& bindings, int code) {
  for (size_t t = 0; t < bindings.size(); ++t)
    if (std::find(bindings[t].begin(), bindings[t].end(), code) != bindings[t].end()) return ofTarget(t);
  return {};
}

}  // namespace

// SDL's scancodes are the USB HID usage codes the bindings hold.
Bound ofKey(SDL_Scancode scancode) { return bound(settings().keyBindings, int(scancode)); }
Bound ofButton(uint8_t button) { return bound(settings().padBindings, int(button)); }

void applyVolume(std::vector<int16_t>& samples, int volume) {
  if (volume == kOwnVolume) return;
  for (int16_t& s : samples) s = int16_t(std::clamp(int(s) * volume / kOwnVolume, -32768, 32767));
}

std::string title(bool paused, bool muted) {
  std::string t = kTitle;
  if (paused) t += " - paused";
  if (muted) t += " - muted";
  return t;
}

void firstSize(int baseWidth, int baseHeight, int& width, int& height) {
  const session::Settings& s = settings();
  SDL_Rect usable{};
  const bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
  const int roomWidth = usable.w, roomHeight = usable.h - kFrameAllowancePx;
  const int fits = known ? std::clamp(std::min(roomWidth / baseWidth, roomHeight / baseHeight), 1, settings::kMaxScale)
                         : 3;
  if (s.windowWidth > 0) {
    width = s.windowWidth;
    height = s.windowHeight;
    if (known && (width > roomWidth || height > roomHeight)) {
      // A remembered size from a larger screen: the same shape, as large as fits.
      const double shrink = std::min(double(roomWidth) / width, double(roomHeight) / height);
      width = std::max(baseWidth, int(width * shrink));
      height = std::max(baseHeight, int(height * shrink));
    }
    return;
  }
  int scale = s.scale > 0 ? s.scale : fits;
  if (known && scale > fits) {
    std::fprintf(stderr, "window scale %d does not fit the screen's usable %d x %d: scale %d\n", scale, usable.w,
                 usable.h, fits);
    scale = fits;
  }
  width = baseWidth * scale;
  height = baseHeight * scale;
}

bool saveScreenshot(std::string_view png, std::string& path, std::string& error) {
  const std::string& folder = settings().screenshotDir;
  if (folder.empty()) {
    static int number = 0;
    while (number < 1000) {
      char name[32];
      std::snprintf(name, sizeof name, "borvik2-%03d.png", number++);
      if (platform::fileio::writeNewFile(name, png, error)) {
        path = name;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    error = "no free name in the current folder";
    return false;
  }
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) {
    error = "cannot make " + folder + ": " + made.message();
    return false;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  for (int n = 1; n < 100; ++n) {
    path = folder + "/borvik2-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
    if (platform::fileio::writeNewFile(path, png, error)) return true;
    if (errno != EEXIST) return false;
  }
  error = "no free name in " + folder;
  return false;
}

SDL_AudioDeviceID openAudio(const SDL_AudioSpec& want) {
  // The audio library (ALSA's, say) prints its own complaints when there is
  // no sound card: standard error is closed to it while the device opens.
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  if (null >= 0) close(null);
  SDL_AudioSpec have{};
  SDL_AudioDeviceID device = 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  const std::string why = device ? "" : SDL_GetError();
  // Without a device the audio subsystem would only keep its thread that
  // looks for new sound cards (ALSA's wakes ten times a second).
  if (!device) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  // Said once a launcher run: the game is told when the intro said it.
  if (!device && !settings().noSoundSaid)
    std::fprintf(stderr, "no sound: %s\n", why.empty() ? "no audio device" : why.c_str());
  return device;
}

void report(bool closed, bool fullscreen, int width, int height, bool noSound) {
  const std::string& file = settings().windowReport;
  if (file.empty()) return;
  // What the program said as it stopped tells the launcher the intro's Esc from its failures.
  const std::string text = "closed=" + std::to_string(closed) + "\nfullscreen=" + std::to_string(fullscreen) +
                           "\nwidth=" + std::to_string(width) + "\nheight=" + std::to_string(height) +
                           "\nnosound=" + std::to_string(noSound) + "\nstopped=" + platform::host::lastTextLine() +
                           "\n";
  std::string why;
  if (!platform::fileio::writeFile(file, text, why)) std::fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
}

}  // namespace hosts::window::desktop
