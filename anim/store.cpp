// SPDX-License-Identifier: GPL-2.0-or-later
// The extended-memory store: the whole animation file in one XMS block, and readBlock, the player's one read routine.
//
// Driver calls: INT 2Fh AX=4300h (installation check, AL=80h when present) and
// AX=4310h (entry in ES:BX); then far calls to the entry with AH=08h (largest
// free block in KB in AX), 09h (allocate DX KB, handle in DX), 0Ah (free handle
// DX) and 0Bh (move, DS:SI the 16-byte move record). A call fails with AX=0 and
// the XMS error code in BL.
#include <string>

#include "anim/state.h"
#include "platform/byte_order.h"
#include "platform/pc.h"
#include "platform/program_image.h"

namespace anim {

uint16_t XmsEntrySegment = 0;
uint16_t XmsEntryOffset = 0;
uint16_t XmsHandle = 0;
bool XmsBlockHeld = false;
uint8_t XmsLastError = 0;
uint32_t StoreOffset = 0;
const platform::LoadTimeValues kLoadTimeValues{XmsEntrySegment, XmsEntryOffset, XmsHandle,
                                               XmsBlockHeld,    XmsLastError,   StoreOffset};

namespace {

using platform::kMultiplexVector, platform::kXmsInstallationCheck, platform::kXmsEntryAddress, platform::kXmsInstalled,
    platform::kXmsQueryFree, platform::kXmsAllocate, platform::kXmsFree, platform::kXmsMove;
constexpr uint32_t kBytesPerKb = 1024;

// The XMS move structure; handle 0 means a conventional real-mode address (segment << 16 | offset).
struct XmsMoveRecord {
  uint32_t length = 0;  // even
  uint16_t sourceHandle = 0;
  uint32_t sourceOffset = 0;
  uint16_t destinationHandle = 0;
  uint32_t destinationOffset = 0;
};
constexpr uint32_t kMoveRecordBytes = 16;

// One call of the driver's entry; a failure leaves its code in XmsLastError.
void xmsCall(platform::Regs& r) {
  XmsLastError = 0;
  platform::farCall(XmsEntrySegment, XmsEntryOffset, r);
  if (r.ax == 0) XmsLastError = r.bl();
}

// Lays the record out in the data segment, where the driver reads it, and moves.
void xmsMove(const XmsMoveRecord& move) {
  static uint8_t* record = static_cast<uint8_t*>(platform::dataSegmentAlloc(kMoveRecordBytes));
  byteorder::putLe32(record + 0, move.length);
  byteorder::putLe16(record + 4, move.sourceHandle);
  byteorder::putLe32(record + 6, move.sourceOffset);
  byteorder::putLe16(record + 10, move.destinationHandle);
  byteorder::putLe32(record + 12, move.destinationOffset);
  uint32_t address = platform::farAddressOf(record);
  platform::Regs r;
  r.setAh(kXmsMove);
  r.ds = uint16_t(address >> 16);
  r.si = uint16_t(address);
  xmsCall(r);
}

uint32_t roundUpToEven(uint32_t n) { return n + (n & 1); }

// Kept as the game had it: the largest free block must exceed the need, so a block of
// exactly the need is refused. The 1 KB to spare is what the store's last odd read uses.
bool freeBlockExceedsNeedQuirk(uint16_t freeKb, uint32_t needKb) { return uint32_t(freeKb) > needKb; }

}  // namespace

int xmsDetect() {
  platform::Regs r;
  r.ax = kXmsInstallationCheck;
  platform::interrupt(kMultiplexVector, r);
  if (r.al() != kXmsInstalled) return 1;
  r = {};
  r.ax = kXmsEntryAddress;
  platform::interrupt(kMultiplexVector, r);
  XmsEntrySegment = r.es;
  XmsEntryOffset = r.bx;
  return 0;
}

uint16_t xmsLargestFree() {
  platform::Regs r;
  r.setAh(kXmsQueryFree);
  xmsCall(r);
  return XmsLastError == 0 ? r.ax : 0;
}

uint16_t xmsAllocate(uint16_t kb) {
  platform::Regs r;
  r.setAh(kXmsAllocate);
  r.dx = kb;
  xmsCall(r);
  return r.dx;
}

void xmsFree(uint16_t handle) {
  platform::Regs r;
  r.setAh(kXmsFree);
  r.dx = handle;
  xmsCall(r);
}

void reportXmsError() {
  setVideoMode(platform::kModeText80x25);
  platform::text::writeLine("ERROR! XMS routine has reported error " + std::to_string(XmsLastError));
  if (XmsBlockHeld) {
    xmsFree(XmsHandle);
    XmsBlockHeld = false;
  }
  platform::dos::exitProgram(0);
}

// Copies the whole file into a block sized by the header's file-size field, 65534
// bytes at a time through the FrameBuffer, then stands on the first frame. The block
// is taken one KB larger than the need (the free-block check has made sure it is
// there), so that an odd-length read of the file's last bytes, moved one byte
// longer, still ends inside the block.
void loadXmsStore(const FliHeader& header) {
  const uint32_t size = le32(header.bytes + kFliFileSizeAt);
  const uint32_t kb = (size + (kBytesPerKb - 1)) >> 10;
  if (!freeBlockExceedsNeedQuirk(xmsLargestFree(), kb)) {
    setVideoMode(platform::kModeText80x25);
    stopWithMessage("ERROR! Not enough XMS for the file");
  }
  platform::dos::seekFile(AnimationFile, 0);
  XmsHandle = xmsAllocate(uint16_t(kb + 1));  // below 64 MB, as the free block that exceeds kb
  if (XmsLastError != 0) reportXmsError();
  XmsBlockHeld = true;

  StoreOffset = 0;
  const uint32_t bufferAddress = platform::farAddressOf(FrameBuffer);
  uint32_t got;
  do {
    got = platform::dos::readFile(AnimationFile, FrameBuffer, kFrameBufferBytes);
    got = roundUpToEven(got);  // the byte behind the data goes along
    if (got != 0) {
      xmsMove({.length = got,
               .sourceHandle = 0,
               .sourceOffset = bufferAddress,
               .destinationHandle = XmsHandle,
               .destinationOffset = StoreOffset});
      if (XmsLastError != 0) reportXmsError();
      StoreOffset += got;
    }
  } while (got == kFrameBufferBytes);
  StoreOffset = kFliHeaderBytes;
}

// From the store, an odd count moves one byte more into buffer than asked, and the
// read position moves on by the count asked. From the file, a short read is left to
// the run-time's check.
void readBlock(uint8_t* buffer, uint16_t count) {
  if (!UseXms) {
    if (platform::dos::readFile(AnimationFile, buffer, count) != count) platform::dos::runtimeError(100);
    return;
  }
  xmsMove({.length = roundUpToEven(count),
           .sourceHandle = XmsHandle,
           .sourceOffset = StoreOffset,
           .destinationHandle = 0,
           .destinationOffset = platform::farAddressOf(buffer)});
  if (XmsLastError != 0) reportXmsError();
  StoreOffset += count;
}

void skipBlock(uint32_t count) {
  if (!UseXms)
    platform::dos::seekFile(AnimationFile, platform::dos::filePosition(AnimationFile) + count);
  else
    StoreOffset += count;
}

}  // namespace anim
