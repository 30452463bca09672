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

bool inside(uint32_t start, uint32_t bytes, uint32_t regionStart, uint32_t regionBytes) {
  return start >= regionStart && uint64_t(start) + bytes <= uint64_t(regionStart) + regionBytes;
}

}  // namespace

namespace memory {

void reset(uint32_t heapBytes) {
  if (!gMemory) throw std::bad_alloc();
  if (!gUntouched) std::memset(gMemory.get(), 0, kAddressSpaceBytes);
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
