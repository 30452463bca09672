// SPDX-License-Identifier: GPL-2.0-or-later
// Whole files read and written in one call, as bytes or as text; what processes that are gone left behind.
#include "tools/support/files.h"

#include <charconv>

#include "platform/file_io.h"

namespace support {

// Through the one bounded reader: a FIFO or a device is refused, never waited on.
std::string readText(const fs::path& path) {
  std::string text, why;
  return platform::fileio::readFile(path.string(), platform::fileio::kDataFileMaxBytes, text, why) ? text : "";
}

Bytes readBytes(const fs::path& path) {
  const std::string text = readText(path);
  return Bytes(text.begin(), text.end());
}

bool writeBytes(const fs::path& path, const Bytes& bytes) {
  std::string why;
  return platform::fileio::writeFile(path.string(),
                                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), why);
}

bool writeText(const fs::path& path, const std::string& text) {
  std::string why;
  return platform::fileio::writeFile(path.string(), text, why);
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::string x, y, why;
  return platform::fileio::readFile(a.string(), platform::fileio::kDataFileMaxBytes, x, why) &&
         platform::fileio::readFile(b.string(), platform::fileio::kDataFileMaxBytes, y, why) && x == y;
}

void removeLeftoversOfEnded(const fs::path& folder, std::string_view stem) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
    long pid = 0;
    const auto [at, bad] = std::from_chars(name.data() + stem.size(), name.data() + name.size(), pid);
    if (bad != std::errc() || at == name.data() + name.size() || *at != '-') continue;
    std::error_code removed;
    if (platform::fileio::processEnded(pid)) fs::remove_all(it->path(), removed);
  }
}

}  // namespace support
