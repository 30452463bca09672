// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-file reading, all-or-nothing writing and the one-line failure report of the asset kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/file_io.h"

namespace assetkit {

using Bytes = std::vector<uint8_t>;

// What is wrong with a file: what() is "FILE: WHAT".
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws the Failure of a file; the kit's programs report it and end (see runReportingFailure).
[[noreturn]] void fail(const std::string& file, const std::string& what);

// Runs a program's body: a Failure is printed as "PROGRAM: FILE: WHAT" on one
// line and ends the program with exit code 1; any other exception (no memory,
// a file system's error) as "PROGRAM: WHAT" with exit code 2; otherwise the body's code.
int runReportingFailure(const char* program, const std::function<int()>& body);

// The most the kit reads of one file: larger ones are refused before they are read.
inline constexpr uint64_t kMaxReadBytes = 64ull << 20;

// The whole of a regular file of at most limitBytes, or fail() naming it (a
// FIFO, a device or a folder is refused before a byte is read).
Bytes readFile(const std::string& path, uint64_t limitBytes = kMaxReadBytes);

// Writes the bytes under a temporary name beside path, flushes them to the
// disk and renames the file into place, so a reader never sees a
// half-written file and a failure leaves none behind.
void writeFileAtomically(const std::string& path, const Bytes& bytes);

// Files written together, each whole, with one wait for the disk for all of
// them (platform::fileio::WholeFiles): add() each as it comes, then commit().
// A failure is fail() naming the file; then, or when the set is dropped
// without a commit (an exception on the way), nothing it wrote is left.
class WholeFileSet {
 public:
  void add(const std::string& path, const Bytes& bytes);
  void commit();
  size_t size() const { return files_.size(); }

 private:
  platform::fileio::WholeFiles files_;
};

// Little-endian fields, by the tree's one byte-order header.
inline constexpr auto get16 = byteorder::le16;
inline constexpr auto get32 = byteorder::le32;
inline constexpr auto put16 = byteorder::putLe16;
inline constexpr auto put32 = byteorder::putLe32;
inline void append16(Bytes& b, uint32_t v) { byteorder::appendLe16(b, v); }
inline void append32(Bytes& b, uint32_t v) { byteorder::appendLe32(b, v); }

}  // namespace assetkit
