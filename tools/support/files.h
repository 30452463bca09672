// SPDX-License-Identifier: GPL-2.0-or-later
// Whole files read and written in one call, as bytes or as text; what processes that are gone left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace support {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The whole file, through the bounded reader (a regular file of at most
// kDataFileMaxBytes); empty when it cannot be read.
Bytes readBytes(const fs::path& path);
std::string readText(const fs::path& path);
// Replaces the file's contents whole (platform/file_io.h); false when it could not be written.
bool writeBytes(const fs::path& path, const Bytes& bytes);
bool writeText(const fs::path& path, const std::string& text);
// Whether both files can be read (each a regular file of at most
// kDataFileMaxBytes, platform/file_io.h) and hold the same bytes.
bool sameFile(const fs::path& a, const fs::path& b);

// Removes what processes that are gone (killed: a SIGKILL leaves no chance to
// clean up) left in a folder under names "<stem><pid>-...": files and whole
// folders alike; those of processes still there are kept.
void removeLeftoversOfEnded(const fs::path& folder, std::string_view stem);

}  // namespace support
