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

#include "hosts/window/desktop.h"
#include "hosts/window/window_state.h"

namespace hosts::window {

using platform::host::ctrlBreak;
using platform::host::quit;

namespace {

// Going back: each press of the rewind key, and every half second while it is held.
constexpr uint64_t kRewindMs = 5000;
constexpr int64_t kRewindRepeatNs = 500'000'000;

// --- Keys ------------------------------------------------------------------------

// The machine's key for a host scancode; code 0 when the machine has no such key.
PhysicalKey physicalKeyOf(SDL_Scancode sc) {
  // Letters, digits and punctuation by their place on the keyboard.
  static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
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

// Tells the machine of a key; returns false when it had nothing to tell (its press went to another window).
bool sendKey(PhysicalKey key, bool down) { return gSdl.keysDown.send(key, down); }

// The machine's key for a game controller's button; code 0 for the others.
PhysicalKey physicalKeyOfButton(uint8_t button) {
  const desktop::Bound b = desktop::ofButton(button);
  return b.action == desktop::Action::kMachineKey ? b.key : PhysicalKey{};
}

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

// One of the window's own actions, on its key's press. Returns true when the
// machine was told of a key (the keys held when a pause begins come up).
bool act(desktop::Action action) {
  switch (action) {
    case desktop::Action::kPause:
      gSdl.paused = !gSdl.paused;
      showTitle();
      return gSdl.paused && gSdl.keysDown.releaseAll();
    case desktop::Action::kQuit: gSdl.closed = true; quit();
    case desktop::Action::kMute:
      gSdl.muted = !gSdl.muted;
      showTitle();
      return false;
    case desktop::Action::kQuieter:
    case desktop::Action::kLouder:
      gSdl.volume = std::clamp(gSdl.volume + (action == desktop::Action::kLouder ? 1 : -1) * desktop::kVolumeStep, 0,
                               100);
      return false;
    case desktop::Action::kScreenshot: writeScreenshot(); return false;
    case desktop::Action::kFullscreen: toggleFullscreen(); return false;
    case desktop::Action::kRewind: rewind();
    case desktop::Action::kSave: saveState(); return false;
    case desktop::Action::kLoad: loadState(); return false;
    default: return false;
  }
}

}  // namespace

// --- Going back ------------------------------------------------------------------

// The program restarts and replays its keys up to five virtual seconds ago
// (platform::host::rewindTo); the window joins there (window.cpp's live).
void rewind() {
  gSdl.lastRewindNs = hosts::wallNs();
  gSdl.keysDown.releaseAll();
  const uint64_t back = kRewindMs * platform::kTimerInputClockHz / 1000;
  const uint64_t now = platform::host::now();
  platform::host::rewindTo(now > back ? now - back : 0);
}

void saveState() {
  const std::string path = desktop::stateFile(gSdl.program);
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << platform::host::stateOfRun();
  out.close();
  if (made || !out) {
    std::fprintf(stderr, "cannot write the state %s\n", path.c_str());
    return;
  }
  std::fprintf(stderr, "state %s\n", path.c_str());
}

// Goes to the saved state, or says in one line why not.
void loadState() {
  const std::string path = desktop::stateFile(gSdl.program);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "%s: no state saved\n", path.c_str());
    return;
  }
  gSdl.keysDown.releaseAll();
  const std::string why = platform::host::loadState(text.str());
  std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
}

// --- Events ----------------------------------------------------------------------

// Handles one host event; returns true when it was a key for the machine.
bool handleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: gSdl.closed = true; quit();
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST: gSdl.focused = false; return gSdl.keysDown.releaseAll();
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
        // The machine repeats on its own; the rewind key, held, goes on back.
        if (desktop::ofKey(sc).action == desktop::Action::kRewind &&
            hosts::wallNs() - gSdl.lastRewindNs >= kRewindRepeatNs)
          rewind();
        return false;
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
      if (bound.action != desktop::Action::kNone && bound.action != desktop::Action::kMachineKey)
        return down && act(bound.action);
      const PhysicalKey key = bound.action == desktop::Action::kMachineKey ? bound.key : physicalKeyOf(sc);
      if (down && gSdl.paused) return false;  // the machine stands still
      return key.code != 0 && sendKey(key, down);
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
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
