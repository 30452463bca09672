// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the 8-bit palette PNGs the headless host writes (final.png, shot-<ms>.png).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace support {

// An 8-bit palette PNG: its indices row by row and its palette (8-bit red,
// green, blue for each entry of its PLTE).
struct IndexedPng {
  int width = 0, height = 0;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> palette;
};

// The picture; width 0 and nothing else when the file is missing, broken,
// not an 8-bit palette PNG, or no regular file of at most kDataFileMaxBytes
// (platform/file_io.h: a FIFO or a device is refused at once).
IndexedPng readIndexedPng(const std::filesystem::path& path);

}  // namespace support
