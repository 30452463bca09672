// SPDX-License-Identifier: GPL-2.0-or-later
// Whole files read and written in one call, as bytes or as text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The whole file; empty when it cannot be read.
Bytes readBytes(const fs::path& path);
std::string readText(const fs::path& path);
// Replaces the file's contents whole (platform/file_io.h); false when it could not be written.
bool writeBytes(const fs::path& path, const Bytes& bytes);
bool writeText(const fs::path& path, const std::string& text);
// Whether both files can be read and hold the same bytes.
bool sameFile(const fs::path& a, const fs::path& b);

}  // namespace support
