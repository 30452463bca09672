// SPDX-License-Identifier: GPL-2.0-or-later
// Constants of the modelled PC: clock rates, ports, memory layout and sizes, each defined once.
#pragma once

#include <cstdint>

namespace platform {

// --- Clocks -----------------------------------------------------------------
// The one clock of the machine: timer-chip input clocks since program start.
inline constexpr uint32_t kTimerInputClockHz = 1193182;
// One BIOS tick is one full count of timer counter 0 (reload 0 = 65536).
inline constexpr uint32_t kClocksPerBiosTick = 65536;
// The BIOS tick count wraps to 0 after this many ticks and sets the midnight flag.
inline constexpr uint32_t kBiosTicksPerDay = 1573040;
// VGA vertical refresh: 25.175 MHz dot clock, 800 dots a line, 449 lines a frame.
inline constexpr uint32_t kVgaDotClockHz = 25175000;
inline constexpr uint32_t kVgaDotsPerLine = 800;
inline constexpr uint32_t kVgaLinesPerFrame = 449;
inline constexpr double kVgaRefreshHz = double(kVgaDotClockHz) / kVgaDotsPerLine / kVgaLinesPerFrame;  // 70.086 Hz
inline constexpr uint32_t kVgaRetraceStartLine = 412;
inline constexpr uint32_t kVgaRetraceLines = 2;
// Typematic repeat of the keyboard.
inline constexpr uint32_t kTypematicDelayMs = 500;
inline constexpr double kTypematicRatePerSecond = 10.9;
// A scripted tap releases its key this long after pressing it.
inline constexpr uint32_t kTapLengthMs = 50;

// --- Costs of platform operations, in timer-chip input clocks ---------------
inline constexpr uint32_t kPortIoCostClocks = 1;      // one IN or OUT, about 0.84 us
inline constexpr uint32_t kMemoryPollCostClocks = 1;  // one read of the BIOS data area
inline constexpr uint32_t kBiosCallCostClocks = 12;   // one BIOS interrupt, about 10 us
inline constexpr uint32_t kDosCallCostClocks = 60;    // one DOS file call, about 50 us
inline constexpr uint32_t kXmsCallCostClocks = 24;    // one XMS driver call
inline constexpr uint32_t kTextCharCostClocks = 2;    // one character through the text service

// --- Memory -----------------------------------------------------------------
// The real-mode address space: 1 MB of bytes addressed as segment:offset.
inline constexpr uint32_t kAddressSpaceBytes = 0x100000;
inline constexpr uint16_t kBiosDataSegment = 0x0040;
inline constexpr uint16_t kBiosTickCountOffset = 0x006C;  // 32-bit tick count
inline constexpr uint16_t kBiosMidnightFlagOffset = 0x0070;
// Program data: variables that need a real-mode address (move records, buffers).
inline constexpr uint32_t kDataSegmentLinear = 0x01000;
inline constexpr uint32_t kDataSegmentBytes = 0x07000;
// The DOS heap arena begins here; its size is a setting.
inline constexpr uint32_t kHeapLinear = 0x08000;
inline constexpr uint32_t kHeapMaxBytes = 0xA0000 - kHeapLinear;  // up to the 640 KB line
inline constexpr uint32_t kHeapDefaultBytes = 450000;
inline constexpr uint16_t kGraphicsSegment = 0xA000;
inline constexpr uint32_t kGraphicsWindowBytes = 65536;
inline constexpr uint16_t kTextSegment = 0xB800;
inline constexpr uint32_t kTextWindowBytes = 0x8000;  // the colour text memory at B800h
inline constexpr uint32_t kTextScreenBytes = 80 * 25 * 2;
inline constexpr uint16_t kRomSegment = 0xF000;
inline constexpr uint16_t kStaticFunctionalityOffset = 0xE000;  // video static functionality table
inline constexpr uint16_t kXmsEntrySegment = 0xC800;            // far-call entry of the XMS driver
inline constexpr uint16_t kXmsEntryOffset = 0x0010;

// --- Display ----------------------------------------------------------------
inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr uint32_t kScreenBytes = kScreenWidth * kScreenHeight;  // 64000
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kDacEntries = 256;
inline constexpr int kDacBytes = kDacEntries * 3;
inline constexpr uint8_t kModeText80x25 = 0x03;
inline constexpr uint8_t kModeVga320x200 = 0x13;

// --- Ports ------------------------------------------------------------------
inline constexpr uint16_t kPortTimerCounter0 = 0x40;
inline constexpr uint16_t kPortTimerCounter2 = 0x42;
inline constexpr uint16_t kPortTimerControl = 0x43;
inline constexpr uint16_t kPortKeyboardData = 0x60;
inline constexpr uint16_t kPortSpeakerGate = 0x61;
inline constexpr uint16_t kPortKeyboardStatus = 0x64;
inline constexpr uint16_t kPortDacReadIndex = 0x3C7;
inline constexpr uint16_t kPortDacWriteIndex = 0x3C8;
inline constexpr uint16_t kPortDacData = 0x3C9;
inline constexpr uint16_t kPortInputStatus1 = 0x3DA;
inline constexpr uint8_t kInputStatusRetraceBit = 0x08;
inline constexpr uint8_t kKeyboardStatusIdle = 0x1C;

// --- Interrupt vectors of the services -----------------------------------------
inline constexpr uint8_t kVideoBiosVector = 0x10;
inline constexpr uint8_t kKeyboardBiosVector = 0x16;
inline constexpr uint8_t kTimeBiosVector = 0x1A;
inline constexpr uint8_t kMultiplexVector = 0x2F;

// --- The XMS driver -----------------------------------------------------------
// Found through the multiplex interrupt (AX the function), then called at its
// entry (kXmsEntrySegment:kXmsEntryOffset) with AH the function.
inline constexpr uint16_t kXmsInstallationCheck = 0x4300;  // AL answers kXmsInstalled when there is a driver
inline constexpr uint16_t kXmsEntryAddress = 0x4310;       // ES:BX answers the entry
inline constexpr uint8_t kXmsInstalled = 0x80;
inline constexpr uint8_t kXmsQueryFree = 0x08;  // AX the largest free block, DX all free, in KB
inline constexpr uint8_t kXmsAllocate = 0x09;   // DX KB; DX answers the handle
inline constexpr uint8_t kXmsFree = 0x0A;       // DX the handle
inline constexpr uint8_t kXmsMove = 0x0B;       // DS:SI the move record

// --- Keyboard ---------------------------------------------------------------
inline constexpr int kBiosKeyBufferEntries = 15;

// --- Sound output -----------------------------------------------------------
inline constexpr int kAudioSampleRateHz = 48000;

// --- Defaults of the settings -------------------------------------------------
inline constexpr uint32_t kDefaultTimeoutMs = 600000;
inline constexpr uint32_t kDefaultXmsKb = 16384;
// The largest extended memory a machine may have: 4 GB, in KB.
inline constexpr uint32_t kXmsMaxKb = 4194304;

}  // namespace platform
