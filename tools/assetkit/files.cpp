// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-file reading, all-or-nothing writing and the one-line failure report of the asset kit.
#include "tools/assetkit/files.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

#include "platform/file_io.h"

namespace assetkit {

// Turns the platform file layer's false results and reason strings into a thrown Failure, which
// runReportingFailure, wrapped around a program's body, prints as one line on stderr and converts
// to an exit code. Single files are read or written in one call. A WholeFileSet takes several
// through add, and commit finishes them together.
void fail(const std::string& file, const std::string& what) { throw Failure(file + ": " + what); }

// Failure must be caught before std::exception, its base, or a bad file would end with code 2
// instead of 1.
int runReportingFailure(const char* program, const std::function<int()>& body) {
  try {
    return body();
  } catch (const Failure& f) {
    std::fprintf(stderr, "%s: %s\n", program, f.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 2;
  } catch (...) {
    std::fprintf(stderr, "%s: stopped by an unknown fault\n", program);
    return 2;
  }
}

Bytes readFile(const std::string& path, uint64_t limitBytes) {
  std::string text, why;
  if (!platform::fileio::readFile(path, limitBytes, text, why)) fail(path, why);
  // The file layer delivers a string, so both copies exist briefly: about 128 MiB for a file at
  // the default limit.
  return Bytes(text.begin(), text.end());
}

void writeFileAtomically(const std::string& path, const Bytes& bytes) {
  std::string why;
  if (!platform::fileio::writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                   why))
    fail(path, why);
}

void WholeFileSet::add(const std::string& path, const Bytes& bytes) {
  std::string why;
  if (!files_.add(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), why))
    fail(path, why);
}

void WholeFileSet::commit() {
  // The reason names the file when a rename failed, the folder when the disk did.
  std::string why;
  if (!files_.commit(why)) throw Failure(why);
}

}  // namespace assetkit
