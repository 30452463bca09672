// SPDX-License-Identifier: GPL-2.0-or-later
// The settings of a run (BORVIK_* environment variables): what the machine is built with, its host's and its outputs'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace session {

// --- Settings (environment variables) -------------------------------------------
struct Settings {
  std::string host = "sdl";                          // BORVIK_HOST: "sdl" or "headless"
  std::string inputScript;                           // BORVIK_INPUT
  std::string recordScript;                          // BORVIK_RECORD
  std::string outDir;                                // BORVIK_OUT
  std::vector<uint32_t> shotAtMs;                    // BORVIK_SHOT_AT
  uint32_t timeoutMs = platform::kDefaultTimeoutMs;  // BORVIK_TIMEOUT_MS
  bool timeoutGiven = false;                         // BORVIK_TIMEOUT_MS was set
  bool vga = true;                                   // BORVIK_VGA
  bool mode13 = true;                                // BORVIK_MODE13
  uint32_t xmsKb = platform::kDefaultXmsKb;          // BORVIK_XMS_KB (0: no driver)
  uint32_t heapBytes = platform::kHeapDefaultBytes;  // BORVIK_HEAP
  uint32_t startMsOfDay = 12 * 3600 * 1000;          // BORVIK_TIME
  bool startTimeGiven = false;                       // BORVIK_TIME was set
  int scale = 0;                          // BORVIK_SCALE: 1 to 16; 0 (auto, the default): the largest that fits
  bool fullscreen = false;                // BORVIK_FULLSCREEN
  bool integerScaling = false;            // BORVIK_SCALING: "sharp" (4:3, the default) or "integer"
  bool pauseOnFocusLoss = true;           // BORVIK_PAUSE_ON_FOCUS_LOSS
  bool messages = true;                   // BORVIK_MESSAGES: short messages over the picture
  int windowWidth = 0, windowHeight = 0;  // BORVIK_WINDOW_SIZE: <width>x<height> in pixels, before the scale
  bool speaker = true;                    // BORVIK_SPEAKER: 0 opens no audio device
  bool noSoundSaid = false;               // BORVIK_NO_SOUND_SAID: an earlier program of the run said "no sound"
  int volume = 50;                        // BORVIK_VOLUME: 0 to 100; 50 is the speaker's moderate level
  // BORVIK_KEYS and BORVIK_PAD: for each target of the settings library's
  // list (the machine's keys, then the window's actions), the host keys (USB
  // HID usage codes) and pad buttons bound to it.
  std::vector<std::vector<int>> keyBindings, padBindings;
  std::string screenshotDir;  // BORVIK_SCREENSHOTS: F12's folder (none: the current one)
  std::string windowReport;   // BORVIK_WINDOW_REPORT: a file for how the window ended
  std::string audioLog;       // BORVIK_AUDIO_LOG: a file for what the audio queue did to the speaker
  std::string loadState;      // BORVIK_LOAD: a state file to run to at the start
  std::string stateDir;       // BORVIK_STATES: the save and load keys' folder (<program>.state)
};
// The settings of this run (session::run reads them before the host starts).
const Settings& settings();

}  // namespace session
