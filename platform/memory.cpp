// SPDX-License-Identifier: GPL-2.0-or-later
// The 1 MB real-mode address space, the program data segment and the DOS heap arena.
//
// The heap is carved exactly: first fit from the lowest address, no rounding
// and no per-block overhead; its bookkeeping (free and used blocks) lives
// outside the arena, and freed neighbours merge.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "platform/internal.h"

namespace platform {
namespace {

// Runtime error of the heap: a pointer handed back that is not a block of that size.
constexpr int kInvalidPointerOperation = 204;

// The address space from calloc: zero pages that the system hands out as they
// are first written, so the parts a program never uses take no memory.
struct FreeBytes {
  void operator()(uint8_t* p) const { std::free(p); }
};
std::unique_ptr<uint8_t[], FreeBytes> gMemory(static_cast<uint8_t*>(std::calloc(kAddressSpaceBytes, 1)));
bool gUntouched = true;  // zero as calloc gave it: a reset need not write it
uint32_t gDataUsed = 0;
uint32_t gHeapBytes = 0;
std::map<uint32_t, uint32_t> gFree;  // linear start -> bytes
std::map<uint32_t, uint32_t> gUsed;

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
// The system's page table of this process (/proc/self/pagemap): an entry of
// 64 bits a page, bit 63 set for a page in memory and bit 62 for one in swap.
// A page of private anonymous memory with neither has never been written
// since it was handed out (or was given back): it reads as zero.
constexpr uint64_t kPagePresent = uint64_t(1) << 63;
constexpr uint64_t kPageSwapped = uint64_t(1) << 62;

bool readPageTable(int pagemap, uintptr_t firstPage, std::vector<uint64_t>& entries) {
  const size_t want = entries.size() * sizeof(uint64_t);
  return pread(pagemap, entries.data(), want, off_t(firstPage * sizeof(uint64_t))) == ssize_t(want);
}

// Whether the page table reads as this process's own: a fresh mapping of two
// pages, the first written, must show the first page there and not the
// second (it does not, for one, under an emulator whose addresses are not the
// system's).
bool pageTableTellsTheTruth(int pagemap, long pageBytes) {
  void* probe = mmap(nullptr, size_t(2 * pageBytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  *static_cast<volatile uint8_t*>(probe) = 1;
  std::vector<uint64_t> entries(2);
  const bool truthful = readPageTable(pagemap, uintptr_t(probe) / uintptr_t(pageBytes), entries) &&
                        (entries[0] & kPagePresent) && !(entries[1] & (kPagePresent | kPageSwapped));
  munmap(probe, size_t(2 * pageBytes));
  return truthful;
}

// Clears the pages of [start, start + bytes) that a write may have reached,
// leaving the others, which read as zero, untouched: writing them would make
// the system hand each one out, at a fault a page (most of a rewind's reset,
// since a program uses a small part of the megabyte). False when the page
// table cannot be read here; nothing is cleared then.
bool clearWrittenPages(uint8_t* start, size_t bytes) {
  static const long pageBytes = sysconf(_SC_PAGESIZE);
  static const int pagemap = [] {
    const int fd = pageBytes > 0 ? open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0 && !pageTableTellsTheTruth(fd, pageBytes)) {
      close(fd);
      return -1;
    }
    return fd;
  }();
  if (pagemap < 0) return false;
  const uintptr_t from = uintptr_t(start), to = from + bytes, page = uintptr_t(pageBytes);
  const uintptr_t firstPage = from / page, lastPage = (to - 1) / page;
  std::vector<uint64_t> entries(lastPage - firstPage + 1);
  if (!readPageTable(pagemap, firstPage, entries)) return false;
  // Runs of written pages, each cleared by one memset.
  for (size_t i = 0; i < entries.size();) {
    if (!(entries[i] & (kPagePresent | kPageSwapped))) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < entries.size() && (entries[end] & (kPagePresent | kPageSwapped))) ++end;
    const uintptr_t runFrom = std::max(from, (firstPage + i) * page);
    const uintptr_t runTo = std::min(to, (firstPage + end) * page);
    std::memset(reinterpret_cast<void*>(runFrom), 0, runTo - runFrom);
    i = end;
  }
  return true;
}
#else
bool clearWrittenPages(uint8_t*, size_t) { return false; }
#endif

bool inside(uint32_t start, uint32_t bytes, uint32_t regionStart, uint32_t regionBytes) {
  return start >= regionStart && uint64_t(start) + bytes <= uint64_t(regionStart) + regionBytes;
}

}  // namespace

namespace memory {

void reset(uint32_t heapBytes) {
  if (!gMemory) throw std::bad_alloc();
  if (!gUntouched && !clearWrittenPages(gMemory.get(), kAddressSpaceBytes))
    std::memset(gMemory.get(), 0, kAddressSpaceBytes);
  gUntouched = false;
  gDataUsed = 0;
  gHeapBytes = std::min(heapBytes, kHeapMaxBytes);
  gFree.clear();
  gUsed.clear();
  if (gHeapBytes > 0) gFree[kHeapLinear] = gHeapBytes;
}

uint8_t* base() { return gMemory.get(); }

size_t roomAt(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  if (b < gMemory.get() || b >= gMemory.get() + kAddressSpaceBytes) return SIZE_MAX;
  const uint32_t at = uint32_t(b - gMemory.get());
  if (at >= kHeapLinear && at < kHeapLinear + gHeapBytes) {
    auto it = gUsed.upper_bound(at);
    if (it == gUsed.begin()) return 0;
    --it;
    return at < it->first + it->second ? it->first + it->second - at : 0;
  }
  if (at >= kDataSegmentLinear && at < kDataSegmentLinear + kDataSegmentBytes)
    return kDataSegmentLinear + kDataSegmentBytes - at;
  const uint32_t graphics = uint32_t(kGraphicsSegment) * 16;
  if (at >= graphics && at < graphics + kGraphicsWindowBytes) return graphics + kGraphicsWindowBytes - at;
  const uint32_t textWindow = uint32_t(kTextSegment) * 16;
  if (at >= textWindow && at < textWindow + kTextWindowBytes) return textWindow + kTextWindowBytes - at;
  return kAddressSpaceBytes - at;
}

}  // namespace memory

uint8_t* linear(uint32_t address, uint32_t bytes) {
  if (!inside(address, bytes, 0, kAddressSpaceBytes)) return nullptr;
  return gMemory.get() + address;
}

uint8_t* farPointer(uint16_t segment, uint16_t offset, uint32_t bytes) {
  return linear(uint32_t(segment) * 16 + offset, bytes);
}

uint32_t farAddressOf(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  if (b < gMemory.get() || b >= gMemory.get() + kAddressSpaceBytes) return 0;
  const uint32_t at = uint32_t(b - gMemory.get());
  return (at >> 4) << 16 | (at & 15);
}

uint8_t* graphicsWindow() { return gMemory.get() + uint32_t(kGraphicsSegment) * 16; }

uint32_t biosTickCount() {
  clock::pollBegin(kMemoryPollCostClocks);
  const uint32_t ticks = timer::tickCount();
  clock::pollEnd(clock::PollKind::kTicks, 0, ticks, kMemoryPollCostClocks);
  return ticks;
}

void* dataSegmentAlloc(uint32_t bytes) {
  if (bytes > kDataSegmentBytes - gDataUsed) dos::runtimeError(203);
  uint8_t* p = gMemory.get() + kDataSegmentLinear + gDataUsed;
  gDataUsed += bytes;
  std::memset(p, 0, bytes);
  return p;
}

namespace dos {

void* heapAlloc(uint32_t bytes) {
  for (auto it = gFree.begin(); it != gFree.end(); ++it) {
    if (it->second < bytes) continue;
    const uint32_t start = it->first;
    const uint32_t size = it->second;
    if (bytes == 0) return gMemory.get() + start;
    gFree.erase(it);
    if (size > bytes) gFree[start + bytes] = size - bytes;
    gUsed[start] = bytes;
    return gMemory.get() + start;
  }
  return nullptr;
}

void heapFree(void* block, uint32_t bytes) {
  if (bytes == 0) return;
  const uint8_t* b = static_cast<const uint8_t*>(block);
  const bool inArena = b >= gMemory.get() + kHeapLinear && b < gMemory.get() + kHeapLinear + gHeapBytes;
  const uint32_t start = inArena ? uint32_t(b - gMemory.get()) : 0;
  auto used = inArena ? gUsed.find(start) : gUsed.end();
  if (used == gUsed.end() || used->second != bytes) runtimeError(kInvalidPointerOperation);
  gUsed.erase(used);
  auto next = gFree.emplace(start, bytes).first;
  // Merge with the free block behind and the one before.
  if (auto after = std::next(next); after != gFree.end() && next->first + next->second == after->first) {
    next->second += after->second;
    gFree.erase(after);
  }
  if (next != gFree.begin()) {
    auto before = std::prev(next);
    if (before->first + before->second == next->first) {
      before->second += next->second;
      gFree.erase(next);
    }
  }
}

int32_t heapLargestFree() {
  uint32_t largest = 0;
  for (const auto& [start, size] : gFree) largest = std::max(largest, size);
  return int32_t(largest);
}

int32_t heapTotalFree() {
  uint32_t total = 0;
  for (const auto& [start, size] : gFree) total += size;
  return int32_t(total);
}

void* heapAllocOrRuntimeError(uint32_t bytes, SourceSite site) {
  void* p = heapAlloc(bytes);
  if (!p) runtimeError(203, site);
  return p;
}

}  // namespace dos
}  // namespace platform
