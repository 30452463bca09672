// SPDX-License-Identifier: GPL-2.0-or-later
// The window host's input: SDL's keys as the machine's scan codes or the window's actions, as bound; game controllers as keys; the window's events.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "hosts/common/going_back.h"
#include "hosts/common/key_map.h"
#include "hosts/window/desktop.h"
#include "hosts/window/window_state.h"
#include "platform/file_io.h"
#include "session/state.h"
#include "session/window_actions.h"

namespace hosts::window {

namespace goingBack = hosts::goingBack;

using platform::host::ctrlBreak;
using platform::host::quit;

namespace {

// --- Keys ------------------------------------------------------------------------

// The machine's key for a host scancode (SDL's scancodes are the key map's usage codes).
PhysicalKey physicalKeyOf(SDL_Scancode sc) { return hosts::keymap::machineKeyOf(int(sc)); }

// Tells the machine of a key; returns false when it had nothing to tell (its press went to another window).
bool sendKey(PhysicalKey key, bool down) { return gSdl.keysDown.send(key, down); }

// The machine's key for a game controller's button; code 0 for the others.
PhysicalKey physicalKeyOfButton(uint8_t button) { return desktop::ofButton(button).key; }

bool padHolds(PhysicalKey key) {
  return std::any_of(gSdl.padButtons.begin(), gSdl.padButtons.end(), [&](const PadButton& b) { return b.key == key; });
}

// A controller's button went down or up; two buttons of one key (B and Start)
// hold it until both are up. Returns true when the machine was told.
bool padButton(SDL_JoystickID pad, uint8_t button, bool down) {
  const PhysicalKey key = physicalKeyOfButton(button);
  if (key.code == 0 || (down && gSdl.paused)) return false;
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

// --- The window's actions ------------------------------------------------------------

// How an action's key moved: pressed, repeated by the keyboard while held, or let go.
enum class Press { kDown, kRepeat, kUp };

// Each handler returns true when the machine was told of a key (the keys held
// when a pause begins come up). Most act on the press alone.
bool onPause(Press press) {
  if (press != Press::kDown) return false;
  gSdl.paused = !gSdl.paused;
  showTitle();
  showMessage(gSdl.paused ? kPausedMessage : "playing");
  return gSdl.paused && gSdl.keysDown.releaseAll();
}
bool onQuit(Press press) {
  if (press != Press::kDown) return false;
  gSdl.closed = true;
  gSdl.quitKey = true;
  quit();
}
bool onMute(Press press) {
  if (press != Press::kDown) return false;
  gSdl.muted = !gSdl.muted;
  showTitle();
  showMessage(volumeMessage(gSdl.volume, gSdl.muted));
  return false;
}
bool changeVolume(Press press, int sign) {
  if (press != Press::kDown) return false;
  gSdl.volume = std::clamp(gSdl.volume + sign * desktop::kVolumeStep, 0, 100);
  showMessage(volumeMessage(gSdl.volume, gSdl.muted));
  return false;
}
bool onQuieter(Press press) { return changeVolume(press, -1); }
bool onLouder(Press press) { return changeVolume(press, 1); }
bool onScreenshot(Press press) {
  if (press == Press::kDown) writeScreenshot();
  return false;
}
bool onFullscreen(Press press) {
  if (press == Press::kDown) toggleFullscreen();
  return false;
}
// Held, the rewind key goes on back every kRewindRepeatMs.
bool onRewind(Press press) {
  if (press == Press::kDown ||
      (press == Press::kRepeat && hosts::wallNs() - gSdl.lastRewindNs >= goingBack::kRewindRepeatMs * 1'000'000))
    rewind();
  return false;
}
bool onSave(Press press) {
  if (press == Press::kDown) saveState();
  return false;
}
bool onLoad(Press press) {
  if (press == Press::kDown) loadState();
  return false;
}
// Held: virtual time runs faster; let go, at the normal pace again.
bool onFastForward(Press press) {
  if (press == Press::kRepeat) return false;
  setFastForward(press == Press::kDown);
  if (press == Press::kDown) showMessage(kFastForwardMessage);
  return false;
}

// The handler of each row of settings::kWindowActions, by name and in the same order.
struct Handler {
  std::string_view name;
  bool (*run)(Press press);
};
constexpr Handler kHandlers[] = {
    {"pause", onPause},
    {"quit", onQuit},
    {"mute", onMute},
    {"quieter", onQuieter},
    {"louder", onLouder},
    {"screenshot", onScreenshot},
    {"fullscreen", onFullscreen},
    {"rewind", onRewind},
    {"save", onSave},
    {"load", onLoad},
    {"fast_forward", onFastForward},
};
constexpr bool everyActionHandled() {
  if (std::size(kHandlers) != std::size(settings::kWindowActions)) return false;
  for (size_t i = 0; i < std::size(kHandlers); ++i)
    if (kHandlers[i].name != settings::kWindowActions[i].name) return false;
  return true;
}
static_assert(everyActionHandled(), "each row of settings::kWindowActions has its handler here, in the same order");

bool act(int action, Press press) { return kHandlers[size_t(action)].run(press); }

}  // namespace

// --- Going back ------------------------------------------------------------------

// The program restarts and replays its keys up to five virtual seconds ago
// (platform::host::rewindTo); the window joins there (window.cpp's live).
void rewind() {
  gSdl.lastRewindNs = hosts::wallNs();
  gSdl.keysDown.releaseAll();
  const uint64_t target = goingBack::rewindTarget(platform::host::now());
  showMessage(rewoundMessage(target * 1000 / platform::kTimerInputClockHz));
  platform::host::rewindTo(target);
}

void saveState() {
  const std::string path = goingBack::stateFile(gSdl.program);
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
  std::string why;
  if (!platform::fileio::writeFile(path, session::stateOfRun(), why)) {
    std::fprintf(stderr, "cannot write the state %s: %s\n", path.c_str(), why.c_str());
    showMessage(stateNotSavedMessage(why));
    return;
  }
  std::fprintf(stderr, "state %s\n", path.c_str());
  showMessage(kStateSavedMessage);
}

// Goes to the saved state, or says in one line why not.
void loadState() {
  const std::string path = goingBack::stateFile(gSdl.program);
  std::string text, why;
  if (!platform::fileio::readFile(path, platform::fileio::kStateMaxBytes, text, why)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), why == "not found" ? "no state saved" : why.c_str());
    showMessage(why == "not found" ? kNoStateSavedMessage : stateNotLoadedMessage(why));
    return;
  }
  gSdl.keysDown.releaseAll();
  // Said before it goes, since a state loaded does not come back here.
  showMessage(kStateLoadedMessage);
  why = session::loadState(text);
  std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
  showMessage(stateNotLoadedMessage(why));
}

// --- Events ----------------------------------------------------------------------

// Handles one host event; returns true when it was a key for the machine.
bool handleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: gSdl.closed = true; quit();
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
          gSdl.focused = false;
          setFastForward(false);  // its key's release goes to another window
          if (gSdl.pauseOnFocusLoss && !gSdl.paused) showMessage(kPausedMessage);
          return gSdl.keysDown.releaseAll();
        case SDL_WINDOWEVENT_FOCUS_GAINED: gSdl.focused = true; return false;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          gSdl.layoutStale = true;
          gSdl.needPresent = true;
          if (!isFullscreen()) SDL_GetWindowSize(gSdl.window, &gSdl.windowedWidth, &gSdl.windowedHeight);
          return false;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED: gSdl.needPresent = true; return false;
        default: return false;
      }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = e.type == SDL_KEYDOWN;
      const SDL_Scancode sc = e.key.keysym.scancode;
      if (down && e.key.repeat) {
        // The machine repeats on its own; an action's key may go on (the rewind key, held, goes on back).
        const int action = desktop::ofKey(sc).action;
        return action >= 0 && act(action, Press::kRepeat);
      }
      const SDL_Keymod mod = SDL_Keymod(e.key.keysym.mod);
      if (down && (mod & KMOD_ALT) && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)) {
        toggleFullscreen();
        return false;
      }
      if ((sc == SDL_SCANCODE_PAUSE || sc == SDL_SCANCODE_SCROLLLOCK) && (mod & KMOD_CTRL)) {
        if (!down || gSdl.paused) return false;
        ctrlBreak();
        return true;
      }
      // A bound key gives its key of the machine or does its action; any other its own key.
      const desktop::Bound bound = desktop::ofKey(sc);
      if (bound.action >= 0) return act(bound.action, down ? Press::kDown : Press::kUp);
      const PhysicalKey key = bound.key.code != 0 ? bound.key : physicalKeyOf(sc);
      if (down && gSdl.paused) return false;  // the machine stands still
      return key.code != 0 && sendKey(key, down);
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      // A button bound to an action does it (fast-forward, held); the others give their keys.
      if (const int action = desktop::ofButton(e.cbutton.button).action; action >= 0)
        return act(action, e.type == SDL_CONTROLLERBUTTONDOWN ? Press::kDown : Press::kUp);
      return padButton(e.cbutton.which, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
    case SDL_CONTROLLERDEVICEADDED: return padAdded(e.cdevice.which);
    case SDL_CONTROLLERDEVICEREMOVED: return padRemoved(e.cdevice.which);
    default: return false;
  }
}

// Handles every waiting event; returns true when a key for the machine arrived.
bool pollEvents() {
  bool key = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) key |= handleEvent(e);
  return key;
}

}  // namespace hosts::window
