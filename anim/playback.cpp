// SPDX-License-Identifier: GPL-2.0-or-later
// The playback loop: frames read, decoded and paced on the fine clock, the once-a-frame key test, and the wind-down.
//
// Ports: 43h timer control (34h: counter 0, low then high byte, mode 2, binary;
// 00h: latch counter 0), 40h counter 0 data, 64h keyboard controller status,
// 60h keyboard data (the last byte the keyboard sent). INT 1Ah AH=00h: the BIOS
// tick count since midnight in CX:DX.
#include "anim/player.h"
#include "anim/state.h"
#include "platform/pc.h"
#include "platform/program_image.h"

namespace anim {

uint8_t StartScanCode = 0;
uint8_t LastScanCode = 0;
const platform::LoadTimeValues kLoadTimeValues{StartScanCode, LastScanCode};

namespace {

constexpr uint8_t kTimeVector = platform::kTimeBiosVector;
constexpr uint8_t kCounter0Mode2LowHigh = 0x34;
constexpr uint8_t kLatchCounter0 = 0x00;
constexpr uint8_t kLatchCounter0Again = 0x01;
constexpr uint32_t kFineUnitsPerTick = 256;
// The fine clock restarts at 0 at midnight; a reading this far below the last one means the day wrapped.
constexpr int32_t kFineUnitsPerDay = int32_t(platform::kBiosTicksPerDay * kFineUnitsPerTick);
constexpr int32_t kDayWrapJump = kFineUnitsPerDay / 2;

// The 16-byte frame header lives in the data segment, where the extended-memory store can move it.
uint8_t* frameHeader() {
  static uint8_t* header = static_cast<uint8_t*>(platform::dataSegmentAlloc(kFrameHeaderBytes));
  return header;
}

// Reads one frame and decodes its body (the first frame's even when it is empty).
// A frame size below 16 cannot be a frame: false ends playback there. A body larger
// than the FrameBuffer is passed over undecoded, as a frame that changes nothing.
// Quirk: the frame's magic is never looked at, so a chunk of any type where a
// frame stands (F5FAh, a prefix) plays as a frame.
bool showNextFrame(bool first) {
  uint8_t* header = frameHeader();
  readBlock(header, kFrameHeaderBytes);
  const uint32_t frameSize = le32(header + kFrameSizeAt);
  if (frameSize < kFrameHeaderBytes) return false;
  const uint32_t bodySize = frameSize - kFrameHeaderBytes;
  if (bodySize > kFrameBufferBytes) {
    skipBlock(bodySize);
    return true;
  }
  if (bodySize != 0 || first) {
    const uint16_t chunkCount = le16(header + kFrameChunkCountAt);
    readBlock(FrameBuffer, uint16_t(bodySize));
    decodeFrame(FrameBuffer, bodySize, chunkCount);
  }
  return true;
}

// Waits until the fine clock reaches lastClock + period; returns the reading that
// ended the wait, from which the next period counts. When the day wraps during the
// wait, the target moves back by one day, so the wait still lasts one period.
int32_t waitPeriod(int32_t lastClock, int32_t period) {
  int32_t targetClock = lastClock + period;
  while (lastClock < targetClock) {
    const int32_t reading = readFineClock();
    if (reading < lastClock - kDayWrapJump) targetClock -= kFineUnitsPerDay;
    lastClock = reading;
  }
  return lastClock;
}

// Kept as the game had it: playback stops on a change of the keyboard port's last byte,
// looked at once a frame and only while the controller reads idle, so a tap that is over
// by the next look and ends on the byte playback began with goes unseen. The key itself
// stays in the BIOS buffer.
void pollKeyboardByteOnceAFrameQuirk() {
  if (platform::inPort(platform::kPortKeyboardStatus) == platform::kKeyboardStatusIdle)
    LastScanCode = platform::inPort(platform::kPortKeyboardData);
}

// Kept as the game had it: the clock reading that the first pause counts from is taken
// right after frame 1, and that pause follows frame 2, so frames 1 and 2 show back to
// back. False when frame 1 ends playback at once.
bool showFirstTwoFramesBackToBackQuirk(int32_t& lastClock) {
  if (!showNextFrame(true)) return false;
  lastClock = readFineClock();
  return showNextFrame(false);
}

// Kept as the game had it: the bound is tested after the count goes up, so frame N + 1,
// the ring frame, shows too (the last picture is the first one again), and a frame count
// of 0 still shows two frames.
bool pastRingFrameQuirk(uint32_t frameNumber, uint32_t frameCount) { return frameNumber > frameCount; }

void windDown() {
  setVideoMode(platform::kModeText80x25);
  if (!platform::dos::closeFile(AnimationFile)) platform::dos::runtimeError(platform::dos::lastError());
  AnimationFile = -1;
  platform::dos::heapFree(FrameBuffer, kFrameBufferBytes);
  FrameBuffer = nullptr;
  if (UseXms) {
    xmsFree(XmsHandle);  // a refusal is of no consequence now
    XmsBlockHeld = false;
  }
}

}  // namespace

void startFineClock() {
  platform::outPort(platform::kPortTimerControl, kCounter0Mode2LowHigh);
  platform::outPort(platform::kPortTimerCounter0, 0);  // reload 0: 65536, the usual tick rate
  platform::outPort(platform::kPortTimerCounter0, 0);
}

// Bits 31..8: the BIOS tick count (low 24 bits); bits 7..0: how far the current tick
// has got, from the high byte of counter 0 counting down from 65536.
int32_t readFineClock() {
  platform::Regs r;  // AH = 00h; the midnight flag it returns is dropped
  platform::interrupt(kTimeVector, r);
  const uint32_t ticks = uint32_t(r.cx) << 16 | r.dx;
  platform::outPort(platform::kPortTimerControl, kLatchCounter0);
  platform::outPort(platform::kPortTimerControl, kLatchCounter0Again);
  platform::inPort(platform::kPortTimerCounter0);  // low byte, not used
  const uint8_t high = platform::inPort(platform::kPortTimerCounter0);
  return int32_t((ticks & 0xFFFFFF) * kFineUnitsPerTick + uint8_t(256 - high));
}

// Frames 1 to N + 1 are shown, the ring frame last; the first two back to back, and
// each later one followed by its pause; the key test comes after each pause. Frames
// are counted in 32 bits, so that a frame count of 65535 still ends, and the period of
// the header's speed is held in 32 bits, so that speeds above 504 keep their pace.
void playFrames(const FliHeader& header, int16_t framePeriod) {
  const uint32_t frameCount = le16(header.bytes + kFliFrameCountAt);
  const int32_t period = framePeriod == -1 ? int32_t(le16(header.bytes + kFliSpeedAt)) * kFineUnitsPerSpeedUnit
                                           : int32_t(framePeriod);
  startFineClock();
  StartScanCode = platform::inPort(platform::kPortKeyboardData);
  LastScanCode = StartScanCode;

  int32_t lastClock = 0;
  if (showFirstTwoFramesBackToBackQuirk(lastClock)) {
    for (uint32_t frameNumber = 1;;) {
      lastClock = waitPeriod(lastClock, period);
      pollKeyboardByteOnceAFrameQuirk();
      ++frameNumber;
      if (pastRingFrameQuirk(frameNumber, frameCount) || LastScanCode != StartScanCode) break;
      if (!showNextFrame(false)) break;
    }
  }
  windDown();
}

}  // namespace anim
