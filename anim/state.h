// SPDX-License-Identifier: GPL-2.0-or-later
// The AnimationPlayer's shared state, the animation file's layout, and the procedures its files call on each other.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "anim/flic_format.h"
#include "platform/byte_order.h"

namespace anim {

// --- The animation file (little-endian): anim/flic_format.h ----------------------

inline constexpr uint32_t kFliHeaderBytes = uint32_t(flic::kHeaderBytes);
inline constexpr uint32_t kFliFileSizeAt = uint32_t(flic::kFileSizeAt);      // sizes the extended-memory block
inline constexpr uint32_t kFliMagicAt = uint32_t(flic::kMagicAt);            // bytes 11h, AFh
inline constexpr uint32_t kFliFrameCountAt = uint32_t(flic::kFrameCountAt);  // frames before the ring frame
inline constexpr uint32_t kFliSpeedAt = uint32_t(flic::kSpeedAt);            // pause between frames, in speed units
inline constexpr uint8_t kFliMagicLow = uint8_t(flic::kFliMagic & 0xFF);
inline constexpr uint8_t kFliMagicHigh = uint8_t(flic::kFliMagic >> 8);

inline constexpr uint32_t kFrameHeaderBytes = uint32_t(flic::kFrameHeaderBytes);
inline constexpr uint32_t kFrameSizeAt = uint32_t(flic::kFrameSizeAt);
inline constexpr uint32_t kFrameChunkCountAt = uint32_t(flic::kFrameChunkCountAt);

// Every frame body is read whole into the FrameBuffer.
inline constexpr uint32_t kFrameBufferBytes = 65534;
// One speed unit, of the header or of the -S option, lasts this many fine-clock units.
inline constexpr int32_t kFineUnitsPerSpeedUnit = 65;

using byteorder::le16;
using byteorder::le32;

struct FliHeader {
  uint8_t bytes[kFliHeaderBytes] = {};
};
struct FliFrameHeader {
  uint8_t bytes[kFrameHeaderBytes] = {};
};

// --- Player state -----------------------------------------------------------------

// Switches of the whole run: set at program start, only ever cleared.
extern bool UseXms;
extern bool CheckVideoMode;
// Frame period from the -S option in fine-clock units; -1 when there was none.
extern int16_t FramePeriod;
// The open animation file and the 65534-byte FrameBuffer of one playAnimation call.
extern int AnimationFile;
extern uint8_t* FrameBuffer;

// The extended-memory store.
extern uint16_t XmsEntrySegment;
extern uint16_t XmsEntryOffset;
extern uint16_t XmsHandle;
extern bool XmsBlockHeld;  // XmsHandle names a block obtained from the driver
extern uint8_t XmsLastError;
extern uint32_t StoreOffset;

// The keyboard's data port at the start of playback, and its latest value during it.
extern uint8_t StartScanCode;
extern uint8_t LastScanCode;

// --- Procedures -----------------------------------------------------------------------

std::string upperCase(std::string s);
bool isVideoModeSupported(uint8_t mode);
void setVideoMode(uint8_t mode);

// Writes one line of text and ends the program with exit code 0.
[[noreturn]] void stopWithMessage(const std::string& line);

int xmsDetect();  // 0: a driver answered and XmsEntry is known; 1: none
uint16_t xmsLargestFree();
uint16_t xmsAllocate(uint16_t kb);
void xmsFree(uint16_t handle);
void loadXmsStore(const FliHeader& header);
// Delivers the next count bytes of the animation into buffer (a buffer in the address space).
void readBlock(uint8_t* buffer, uint16_t count);
// Passes over the next count bytes of the animation without delivering them.
void skipBlock(uint32_t count);
[[noreturn]] void reportXmsError();

void startFineClock();
int32_t readFineClock();
void playFrames(const FliHeader& header, int16_t framePeriod);

}  // namespace anim
