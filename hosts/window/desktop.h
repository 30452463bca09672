// SPDX-License-Identifier: GPL-2.0-or-later
// The window host's desktop settings: bindings, its own actions, volume, title, first size, screenshots' folder, report.
//
// Part of the window host: SDL's types stay between its files.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host.h"

namespace hosts::window::desktop {

using platform::host::PhysicalKey;

// What a host key or pad button does, as bound: gives a key of the machine
// (key), does one of the window's actions (action, an index of
// settings::kWindowActions), or neither (nothing that a binding says).
struct Bound {
  PhysicalKey key;  // code 0 when it gives no key of the machine
  int action = -1;  // -1 when it does no action
};
Bound ofKey(SDL_Scancode scancode);
Bound ofButton(uint8_t button);

// The volume keys' step, and the speaker's samples at a volume of 0 to 100
// (kOwnVolume leaves them as the synthesis made them).
inline constexpr int kVolumeStep = 10;
inline constexpr int kOwnVolume = 50;
void applyVolume(std::vector<int16_t>& samples, int volume);

// The window's title: the game's name, and what holds the run.
std::string title(bool paused, bool muted);

// The window's size at its start: BORVIK_WINDOW_SIZE, else the scale, else
// the largest scale that fits the display's usable area. A size larger than
// that area is fitted to it, with one warning line.
void firstSize(int baseWidth, int baseHeight, int& width, int& height);

// Writes a screenshot whole under a new name (platform::fileio::writeNewFile):
// with BORVIK_SCREENSHOTS, borvik2-<date>-<time>.png in that folder (made when
// missing), else borvik2-NNN.png in the current folder; never over an
// existing file. False with the reason in error.
bool saveScreenshot(std::string_view png, std::string& path, std::string& error);

// Opens the audio device, with whatever the audio library prints on the way
// kept off the terminal; without a device, one line saying so.
SDL_AudioDeviceID openAudio(const SDL_AudioSpec& want);

// BORVIK_WINDOW_REPORT: how the window ended (closed by the player or the
// quit key; fullscreen; its size when not in fullscreen), for the launcher.
// noSound: the speaker was on but no audio device opened (and that was said).
void report(bool closed, bool fullscreen, int width, int height, bool noSound);

}  // namespace hosts::window::desktop
