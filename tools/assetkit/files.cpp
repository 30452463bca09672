// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-file reading, all-or-nothing writing and the one-line failure report of the asset kit.
#include "tools/assetkit/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace assetkit {

void fail(const std::string& file, const std::string& what) { throw Failure(file + ": " + what); }

int runReportingFailure(const char* program, const std::function<int()>& body) {
  try {
    return body();
  } catch (const Failure& f) {
    std::fprintf(stderr, "%s: %s\n", program, f.what());
    return 1;
  }
}

Bytes readFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) fail(path, std::string("cannot open: ") + std::strerror(errno));
  // A block at a time (a byte at a time through a stream iterator took a
  // millisecond of an animation's decoding).
  Bytes bytes;
  uint8_t block[1 << 16];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.insert(bytes.end(), block, block + n);
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) fail(path, "read error");
  return bytes;
}

void writeFileAtomically(const std::string& path, const Bytes& bytes) {
  const std::string temp = path + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) fail(path, std::string("cannot create: ") + std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(temp.c_str());
    fail(path, "write error");
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(temp.c_str());
    fail(path, std::string("cannot rename into place: ") + std::strerror(error));
  }
}

}  // namespace assetkit
