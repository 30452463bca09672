// SPDX-License-Identifier: GPL-2.0-or-later
// Test support: headless runs of the game (as a program or in this process), their traces, screens and screenshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "on_pc.h"

namespace gamerun {

using headless::assetPath;
using headless::Env;
using headless::Event;
using headless::haveAssets;
using headless::Result;
using headless::runGame;

// How the game's own code runs in process (headless::runInProcess): as the
// program "game", in the asset folder (the test's own folder when the set is
// not generated), with the input script and the settings.
headless::InProcess asGame(const std::string& script = "", const Env& env = {});

// Palette indices of an 8-bit palette PNG (a screenshot), row by row.
std::vector<uint8_t> pngIndices(const std::string& path);
// Palette indices of a picture file as ffmpeg's PCX decoder reads it.
std::vector<uint8_t> ffmpegIndices(const std::string& picture);

}  // namespace gamerun
