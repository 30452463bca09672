// SPDX-License-Identifier: GPL-2.0-or-later
// The asset set's manifest: the files of the data folder and their sizes, one "<name> <bytes>" line each.
#include "tools/borvik2/manifest.h"

#include <charconv>

#include "platform/file_io.h"

namespace launcher {

// Reads the manifest text line by line into entries, all or nothing: the first malformed line
// empties the list again and reports its number, so a caller never sees a partial set.
bool parseManifest(std::string_view text, std::vector<ManifestEntry>& entries, std::string& why, int& faultLine) {
  entries.clear();
  faultLine = 0;
  for (platform::fileio::TextLines lines(text); lines.next();) {
    const std::string_view line = lines.line();
    if (line.empty() || line[0] == '#') continue;
    // Splitting at the last space lets a name hold spaces: "a b.dat 120" gives "a b.dat" and 120.
    // A line without a space leaves the name empty and is refused below.
    const size_t space = line.rfind(' ');
    const std::string_view name = space == std::string_view::npos ? std::string_view() : line.substr(0, space);
    const std::string_view size = line.substr(space == std::string_view::npos ? 0 : space + 1);
    uint64_t bytes = 0;
    const auto [stop, error] = std::from_chars(size.data(), size.data() + size.size(), bytes);
    bool plain = !name.empty() && name != "." && name.find("..") == std::string_view::npos;
    for (const char c : name) plain &= c != '/' && c != '\\' && uint8_t(c) >= 0x20 && c != 0x7F;
    // from_chars stops at the first non-digit, so "12x" is caught by the stop check, and a number
    // too large for 64 bits by error.
    if (!plain || size.empty() || error != std::errc() || stop != size.data() + size.size()) {
      why = "expected a file name and its size in bytes";
      faultLine = lines.number();
      entries.clear();
      return false;
    }
    entries.push_back({std::string(name), bytes});
  }
  if (entries.empty()) {
    why = "lists no files";
    return false;
  }
  return true;
}

}  // namespace launcher
