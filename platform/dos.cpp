// DOS for the programs: arguments, read-only files of the current directory, program end, run-time errors.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace platform::dos {
namespace {

constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kInvalidHandle = 6;
// DOS hands out handles from 5 on (0 to 4 are the standard devices); FILES=20 leaves 15.
constexpr int kFirstHandle = 5;
constexpr int kFileSlots = 15;

struct OpenFile {
  std::FILE* file = nullptr;
  uint32_t size = 0;
  uint32_t position = 0;
};

std::vector<std::string> gArgs;
OpenFile gFiles[kFileSlots];
uint16_t gLastError = 0;

OpenFile* fileOf(int handle) {
  const int slot = handle - kFirstHandle;
  if (slot < 0 || slot >= kFileSlots || !gFiles[slot].file) return nullptr;
  return &gFiles[slot];
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The file of the current directory whose name matches, ignoring case as DOS does.
std::string findFile(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name.find("..") != std::string_view::npos)
    return {};
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::string(name), ec)) return std::string(name);
  const std::string wanted = lower(name);
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    const std::string candidate = entry.path().filename().string();
    if (lower(candidate) == wanted && entry.is_regular_file(ec)) {
      if (found.empty() || candidate < found) found = candidate;  // a stable choice among look-alikes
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
  gArgs.clear();
  for (int i = 0; i < argc; ++i) gArgs.emplace_back(argv[i] ? argv[i] : "");
  gLastError = 0;
}

void closeAll() {
  for (OpenFile& f : gFiles) {
    if (f.file) std::fclose(f.file);
    f = {};
  }
}

int argCount() { return std::max(0, int(gArgs.size()) - 1); }

std::string arg(int index) {
  if (index < 0 || index >= int(gArgs.size())) return {};
  return gArgs[size_t(index)];
}

int openFile(std::string_view name) {
  clock::spend(kDosCallCostClocks);
  const std::string path = findFile(name);
  int handle = -1;
  if (path.empty()) {
    gLastError = kFileNotFound;
  } else {
    int slot = 0;
    while (slot < kFileSlots && gFiles[slot].file) ++slot;
    if (slot == kFileSlots) {
      gLastError = kTooManyOpenFiles;
    } else if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(path, ec);
      gFiles[slot] = {f, uint32_t(std::min<uintmax_t>(ec ? 0 : size, UINT32_MAX)), 0};
      handle = kFirstHandle + slot;
      gLastError = 0;
    } else {
      gLastError = kFileNotFound;
    }
  }
  trace::event(clock::now(), "open",
               ",\"name\":" + trace::quoted(cp866::toUtf8(name)) + ",\"ok\":" + (handle >= 0 ? "true" : "false"));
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
  uint32_t got = 0;
  if (f->position < f->size && count > 0) {
    std::fseek(f->file, long(f->position), SEEK_SET);
    got = uint32_t(std::fread(buffer, 1, std::min(count, f->size - f->position), f->file));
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
  std::fclose(f->file);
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
