// SPDX-License-Identifier: GPL-2.0-or-later
// The asset set's manifest: the files of the data folder and their sizes, one "<name> <bytes>" line each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

struct ManifestEntry {
  std::string name;  // a plain name of the data folder
  uint64_t bytes = 0;
};

// The files a manifest's text lists (comments and empty lines skipped);
// false otherwise, with what is wrong and the line it is on (0 when no one
// line is: a manifest that lists no files).
bool parseManifest(std::string_view text, std::vector<ManifestEntry>& entries, std::string& why, int& faultLine);

}  // namespace launcher
