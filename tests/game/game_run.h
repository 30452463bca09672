// SPDX-License-Identifier: GPL-2.0-or-later
// Test support: headless runs of the game (as a program or in this process), their traces, screens and screenshots.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "headless_run.h"

namespace gamerun {

using headless::assetPath;
using headless::Env;
using headless::Event;
using headless::haveAssets;
using headless::Result;
using headless::runGame;

// Runs a function on the virtual PC in this process, in the asset folder.
Result onPc(const std::string& script, const std::function<void()>& program, const Env& env = {});

// Palette indices of an 8-bit palette PNG (a screenshot), row by row.
std::vector<uint8_t> pngIndices(const std::string& path);
// Palette indices of a picture file as ffmpeg's PCX decoder reads it.
std::vector<uint8_t> ffmpegIndices(const std::string& picture);

}  // namespace gamerun
