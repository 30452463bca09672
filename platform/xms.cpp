// SPDX-License-Identifier: GPL-2.0-or-later
// The XMS driver: extended-memory blocks with handles, reached by a far call to its entry.
//
// Calls (AH): 08h query free extended memory (AX largest free block in KB,
// DX total free KB); 09h allocate DX KB (AX=1, DX handle); 0Ah free the block
// of handle DX; 0Bh move by the 16-byte record at DS:SI (length dword, source
// handle word, source offset dword, destination handle word, destination
// offset dword; handle 0 means a real-mode seg:off address). Failure: AX=0
// and BL the XMS 3.0 error code. The pool is one contiguous amount of KB;
// 08h reports at most FFFFh KB, as its 16-bit registers hold. A move into or
// out of conventional memory stays inside the buffer its address lies in: the
// bytes beyond it are not moved.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "platform/internal.h"

namespace platform::xms {
namespace {

constexpr uint8_t kNotImplemented = 0x80;
constexpr uint8_t kAllMemoryAllocated = 0xA0;
constexpr uint8_t kAllHandlesUsed = 0xA1;
constexpr uint8_t kInvalidHandle = 0xA2;
constexpr uint8_t kInvalidSourceHandle = 0xA3;
constexpr uint8_t kInvalidSourceOffset = 0xA4;
constexpr uint8_t kInvalidDestinationHandle = 0xA5;
constexpr uint8_t kInvalidDestinationOffset = 0xA6;
constexpr uint8_t kInvalidLength = 0xA7;

// As many handles as the usual driver set-up gives.
constexpr int kHandles = 32;
// Function 08h answers in 16-bit registers: a larger amount reads as this.
constexpr uint32_t kLargestReportableKb = 0xFFFF;

struct Block {
  bool used = false;
  std::vector<uint8_t> bytes;
};

uint32_t gPoolKb = 0;
uint32_t gAllocatedKb = 0;
Block gBlocks[kHandles + 1];  // handle 0 is conventional memory

void fail(Regs& r, uint8_t code) {
  r.ax = 0;
  r.setBl(code);
}

Block* blockOf(uint16_t handle) {
  if (handle == 0 || handle > kHandles || !gBlocks[handle].used) return nullptr;
  return &gBlocks[handle];
}

// The bytes a move reaches at one end, or nullptr with the error code set.
uint8_t* moveEnd(uint16_t handle, uint32_t offset, uint32_t length, bool source, uint8_t& error) {
  if (handle == 0) {
    uint8_t* p = farPointer(uint16_t(offset >> 16), uint16_t(offset), length);
    if (!p) error = source ? kInvalidSourceOffset : kInvalidDestinationOffset;
    return p;
  }
  Block* b = blockOf(handle);
  if (!b) {
    error = source ? kInvalidSourceHandle : kInvalidDestinationHandle;
    return nullptr;
  }
  if (offset > b->bytes.size()) {
    error = source ? kInvalidSourceOffset : kInvalidDestinationOffset;
    return nullptr;
  }
  if (uint64_t(offset) + length > b->bytes.size()) {
    error = kInvalidLength;
    return nullptr;
  }
  return b->bytes.data() + offset;
}

void move(Regs& r) {
  const uint8_t* record = farPointer(r.ds, r.si, 16);
  if (!record) return fail(r, kInvalidLength);
  const uint32_t length = byteorder::le32(record);
  if (length & 1) return fail(r, kInvalidLength);
  uint8_t error = 0;
  const uint16_t fromHandle = byteorder::le16(record + 4), toHandle = byteorder::le16(record + 10);
  const uint8_t* from = moveEnd(fromHandle, byteorder::le32(record + 6), length, true, error);
  if (!from) return fail(r, error);
  uint8_t* to = moveEnd(toHandle, byteorder::le32(record + 12), length, false, error);
  if (!to) return fail(r, error);
  size_t bytes = length;
  if (fromHandle == 0) bytes = std::min(bytes, memory::roomAt(from));
  if (toHandle == 0) bytes = std::min(bytes, memory::roomAt(to));
  std::memmove(to, from, bytes);
  r.ax = 1;
  r.setBl(0);
}

}  // namespace

void reset(uint32_t kb) {
  gPoolKb = kb;
  gAllocatedKb = 0;
  // The blocks' storage stays with its handle for the next run, whose
  // allocations are zeroed again: a rewound run allocates as the run before
  // did, and so need not have the system hand out the same memory again.
  for (Block& b : gBlocks) {
    b.used = false;
    b.bytes.clear();
  }
}

bool installed() { return gPoolKb > 0; }

void call(Regs& r) {
  switch (r.ah()) {
    case kXmsQueryFree: {
      const uint32_t free = gPoolKb - gAllocatedKb;
      r.ax = uint16_t(std::min(free, kLargestReportableKb));
      r.dx = uint16_t(std::min(free, kLargestReportableKb));
      r.setBl(free == 0 ? kAllMemoryAllocated : 0);
      return;
    }
    case kXmsAllocate: {
      if (r.dx > gPoolKb - gAllocatedKb) return fail(r, kAllMemoryAllocated);
      for (uint16_t h = 1; h <= kHandles; ++h) {
        if (gBlocks[h].used) continue;
        gBlocks[h].used = true;
        gBlocks[h].bytes.assign(size_t(r.dx) * 1024, 0);
        gAllocatedKb += r.dx;
        r.ax = 1;
        r.dx = h;
        r.setBl(0);
        return;
      }
      return fail(r, kAllHandlesUsed);
    }
    case kXmsFree: {
      Block* b = blockOf(r.dx);
      if (!b) return fail(r, kInvalidHandle);
      gAllocatedKb -= uint32_t(b->bytes.size() / 1024);
      *b = {};
      r.ax = 1;
      r.setBl(0);
      return;
    }
    case kXmsMove: return move(r);
    default: return fail(r, kNotImplemented);
  }
}

}  // namespace platform::xms
