// SPDX-License-Identifier: GPL-2.0-or-later
// Whole files read and written in one call, as bytes or as text.
#include "tools/support/files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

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
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

}  // namespace support
