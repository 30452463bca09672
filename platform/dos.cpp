// SPDX-License-Identifier: GPL-2.0-or-later
// DOS for the programs: arguments, read-only files of the current directory, program end, run-time errors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/internal.h"

namespace platform::dos {
namespace {

constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kInvalidHandle = 6;
// DOS hands out handles from 5 on (0 to 4 are the standard devices); FILES=20 leaves 15.
constexpr int kFirstHandle = 5;
constexpr int kFileSlots = 15;

// A file is read with pread at the DOS file position, so no seeks are needed,
// and ahead of the reads: a read that its window does not hold fills the
// window from the position on (or, when at least a window long, is read
// straight into the program's buffer), so the programs' reads of a few KB
// take one host call for many of them. The files are the program's own and
// read-only while it runs.
constexpr uint32_t kReadAheadBytes = 0x10000;

struct OpenFile {
  int descriptor = -1;
  uint32_t size = 0;
  uint32_t position = 0;
  std::unique_ptr<uint8_t[]> ahead;  // kReadAheadBytes, made at the first read
  uint32_t aheadFrom = 0;            // the window holds the file's bytes from here on
  uint32_t aheadBytes = 0;
};

std::vector<std::string> gArgs;
OpenFile gFiles[kFileSlots];
uint16_t gLastError = 0;

OpenFile* fileOf(int handle) {
  const int slot = handle - kFirstHandle;
  if (slot < 0 || slot >= kFileSlots || gFiles[slot].descriptor < 0) return nullptr;
  return &gFiles[slot];
}

// The files of the current directory opened in this run, by their own names.
std::set<std::string> gOpened;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isPlainName(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

// Reads up to count bytes at a position of the file: fewer only at its end or on an error.
uint32_t hostRead(int descriptor, uint8_t* to, uint32_t count, uint32_t position) {
  uint32_t got = 0;
  while (got < count) {
    const int64_t n = fileio::readAt(descriptor, to + got, count - got, uint64_t(position) + got);
    if (n > 0)
      got += uint32_t(n);
    else if (n == 0 || errno != EINTR)
      break;
  }
  return got;
}

// Opens a regular file for reading: its descriptor and size, or false. A FIFO
// or a device is "not found", as DOS had none (and a FIFO is never waited on).
bool openRegular(const std::string& path, OpenFile& file) {
  fileio::Opened opened = fileio::openRegular(path);
  if (!opened) return false;
  file.descriptor = opened.descriptor;
  file.size = uint32_t(std::min<uint64_t>(opened.sizeBytes, UINT32_MAX));
  file.position = 0;
  file.aheadBytes = 0;
  return true;
}

// The file of the current directory whose name matches but for case, as DOS
// ignores case: the first in byte order among look-alikes, so the choice is stable.
std::string findLookAlike(std::string_view name) {
  const std::string wanted = lower(name);
  std::string found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    const std::string candidate = entry.path().filename().string();
    if (lower(candidate) == wanted && entry.is_regular_file(ec)) {
      if (found.empty() || candidate < found) found = candidate;
    }
  }
  return found;
}

// The code address of a run-time error: an FNV-1a hash of the call site's file
// name (without its folders) and line, its high half as the segment and its
// low half as the offset, so the same call site always reports the same address.
uint32_t siteAddress(const SourceSite& site) {
  std::string_view file = site.file_name();
  if (const size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  uint32_t h = 2166136261u;
  auto mix = [&h](uint8_t b) { h = (h ^ b) * 16777619u; };
  for (char c : file) mix(uint8_t(c));
  for (uint32_t line = site.line(), i = 0; i < 4; ++i) mix(uint8_t(line >> (8 * i)));
  return h;
}

}  // namespace

void reset(int argc, char** argv) {
  closeAll();
  gOpened.clear();
  gArgs.clear();
  for (int i = 0; i < argc; ++i) gArgs.emplace_back(argv[i] ? argv[i] : "");
  gLastError = 0;
}

void closeAll() {
  for (OpenFile& f : gFiles) {
    if (f.descriptor >= 0) ::close(f.descriptor);
    f = {};
  }
}

const std::set<std::string>& openedFiles() { return gOpened; }

int argCount() { return std::max(0, int(gArgs.size()) - 1); }

std::string arg(int index) {
  if (index < 0 || index >= int(gArgs.size())) return {};
  return gArgs[size_t(index)];
}

int openFile(std::string_view name) {
  clock::spend(kDosCallCostClocks);
  int handle = -1;
  int slot = 0;
  while (slot < kFileSlots && gFiles[slot].descriptor >= 0) ++slot;
  OpenFile file;
  std::string found(name);
  if (!isPlainName(name) || !(openRegular(found, file) || openRegular(found = findLookAlike(name), file))) {
    gLastError = kFileNotFound;
  } else if (slot == kFileSlots) {
    ::close(file.descriptor);
    gLastError = kTooManyOpenFiles;
  } else {
    gFiles[slot] = std::move(file);
    handle = kFirstHandle + slot;
    gLastError = 0;
    gOpened.insert(found);
  }
  if (trace::enabled()) trace::event({clock::now(), trace::Open{cp866::toUtf8(name), handle >= 0}});
  return handle;
}

uint32_t readFile(int handle, void* buffer, uint32_t count) {
  clock::spend(kDosCallCostClocks);
  OpenFile* f = fileOf(handle);
  if (!f) {
    gLastError = kInvalidHandle;
    return 0;
  }
  // Bytes that would land outside the buffer the pointer lies in are not read.
  count = uint32_t(std::min<size_t>(count, memory::roomAt(buffer)));
  count = f->position < f->size ? std::min(count, f->size - f->position) : 0;
  auto* to = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  while (got < count) {
    const uint32_t at = f->position + got;
    if (at >= f->aheadFrom && at - f->aheadFrom < f->aheadBytes) {
      const uint32_t n = std::min(count - got, f->aheadBytes - (at - f->aheadFrom));
      std::memcpy(to + got, f->ahead.get() + (at - f->aheadFrom), n);
      got += n;
    } else if (const uint32_t want = count - got; want >= kReadAheadBytes) {
      const uint32_t n = hostRead(f->descriptor, to + got, want, at);
      got += n;
      if (n < want) break;
    } else {
      if (!f->ahead) f->ahead.reset(new uint8_t[kReadAheadBytes]);  // not zeroed: filled before it is read
      f->aheadFrom = at;
      f->aheadBytes = hostRead(f->descriptor, f->ahead.get(), std::min(kReadAheadBytes, f->size - at), at);
      if (f->aheadBytes == 0) break;
    }
  }
  f->position += got;
  gLastError = 0;
  return got;
}

bool seekFile(int handle, uint32_t position) {
  clock::spend(kDosCallCostClocks);
  OpenFile* f = fileOf(handle);
  if (!f) {
    gLastError = kInvalidHandle;
    return false;
  }
  f->position = position;
  gLastError = 0;
  return true;
}

uint32_t filePosition(int handle) {
  clock::spend(kDosCallCostClocks);
  OpenFile* f = fileOf(handle);
  gLastError = f ? 0 : kInvalidHandle;
  return f ? f->position : 0;
}

uint32_t fileSize(int handle) {
  clock::spend(kDosCallCostClocks);
  OpenFile* f = fileOf(handle);
  gLastError = f ? 0 : kInvalidHandle;
  return f ? f->size : 0;
}

bool closeFile(int handle) {
  clock::spend(kDosCallCostClocks);
  OpenFile* f = fileOf(handle);
  if (!f) {
    gLastError = kInvalidHandle;
    return false;
  }
  ::close(f->descriptor);
  *f = {};
  gLastError = 0;
  return true;
}

uint16_t lastError() { return gLastError; }

void exitProgram(int code) { throw ProgramEnd{code}; }

void runtimeError(int code, SourceSite site) {
  const uint32_t address = siteAddress(site);
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", code % 1000, address >> 16, address & 0xFFFF);
  text::writeLine(line);
  throw ProgramEnd{code};
}

}  // namespace platform::dos
