// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the asset-kit tests: running the kit and the independent decoders, temporary folders, fixtures.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/files.h"
#include "tools/assetkit/flic_file.h"
#include "tools/assetkit/image.h"

namespace assetkit::test {

struct Result {
  int exitCode;
  std::string output;  // stdout and stderr together
};

// Runs a shell command line and collects its exit code and output.
Result shell(const std::string& command);
// Runs bin/assetkit with the arguments (each quoted).
Result kit(const std::vector<std::string>& args);

// A fresh, empty folder for one test, removed when the test ends.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// What the Failure that body throws says ("FILE: WHAT"), or "" when it throws none.
std::string failureOf(const std::function<void()>& body);

bool exists(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> list(const std::string& dir);

// A palette whose 8-bit values are all widened 6-bit ones (so every format keeps them exactly).
Rgb8 testPalette(uint32_t seed);
// A picture of runs of every length around the format's limits and every index.
IndexedImage testImage(int width, int height, uint32_t seed);

// ffmpeg's decoding of a FLIC file of the given size: one picture a frame, 8-bit palette.
std::vector<flic::Picture> ffmpegPictures(const std::string& path, int width, int height);
// The same for a 320 x 200 FLI (the palette, widened, in the Dac field).
std::vector<animation::Picture> ffmpegFrames(const std::string& path);
// ffmpeg's decoding of a palette PNG file of the given size (an empty picture
// when it cannot read it or the file is of another size).
flic::Picture ffmpegPng(const std::string& path, int width, int height);

}  // namespace assetkit::test
