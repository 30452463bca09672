// SPDX-License-Identifier: GPL-2.0-or-later
// Internal interfaces between the parts of the virtual PC: the clock, the devices, the trace.
//
// Programs see only platform/pc.h, hosts only platform/host.h and the session
// layer platform/run.h; this header joins the modules of platform/ behind them.
#pragma once

// Only the machine's own sources and its own tests are built with this set
// (platform/CMakeLists.txt, tests/platform/CMakeLists.txt).
#ifndef BORVIK_MACHINE_INTERNALS
#error "platform/internal.h joins the machine's parts: include platform/pc.h, host.h or run.h"
#endif

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/run.h"

namespace platform {

// How a program run ends: thrown by exitProgram and every other stop, caught by machine::runProgram.
struct ProgramEnd {
  int code;
};
// A host asked to go back to an earlier moment (host::rewindTo): thrown
// through the program, caught by machine::runProgram, which returns it to the session.
struct ProgramRestart {
  uint64_t targetClock = 0;
  bool withScript = false;  // a loaded state: these keys, not the run's own
  std::vector<machine::ScriptKey> script;
};

// --- The clock (clock.cpp) ----------------------------------------------------------
namespace clock {

inline constexpr uint64_t kNever = ~uint64_t(0);

// First clock at or after a virtual millisecond.
uint64_t clocksAtMs(uint64_t ms);
// Clocks of a millisecond duration, rounded to the nearest clock.
uint64_t clocksOfMs(uint64_t ms);

void reset();
uint64_t now();
// The clock of the next event (kNever: none known); time moves up to it without side effects.
uint64_t nextEventClock();
// Moves virtual time to untilClock, processing every event on the way.
void advanceTo(uint64_t untilClock);
// One operation of fixed cost: moves time on by it. Every program-visible
// operation goes through here (polls through pollBegin), so a poll can tell
// whether anything happened since the previous one.
void spend(uint64_t costClocks);

// What a poll's value depends on, which says when it can next change.
enum class PollKind : uint8_t { kTicks, kRetrace, kInput };
// A poll of a value: costs costClocks, then returns. When the value equals
// that of the previous operation, which was the identical poll, time jumps
// along the poll's cost grid to just before the value could next change.
// Use: pollBegin(cost); sample the value; pollEnd(kind, what was polled, value, cost).
void pollBegin(uint32_t costClocks);
void pollEnd(PollKind kind, uint32_t signature, uint64_t value, uint32_t costClocks);
// Waits until an input event has been processed, or forever (the time-out ends it).
void waitForInput();

// A device's next event moved (a new count was loaded): the clock looks again.
void eventsChanged();

// Interrupt flag; turning it on delivers what the timer and keyboard held back.
bool interruptsEnabled();
void setInterrupts(bool enabled);

// Attaches the host: windowed hosts pace time and are asked at every virtual
// millisecond; timeoutClock ends the run (kNever: no time-out).
// With catchUpUntilClock, a windowed host is neither asked nor shown anything
// until virtual time reaches that clock (a rewound run replaying its keys at
// full speed); then its live() is called and pacing begins.
void startHost(const host::Host* h, bool windowed, uint64_t timeoutClock, uint64_t catchUpUntilClock = 0);
// True while a rewound run replays to its target.
bool catchingUp();
// A key event from a host, stamped as host::keyEvent describes.
void hostKey(host::PhysicalKey key, bool down);
// A tap from a host: down as hostKey stamps it, up kTapLengthMs later.
void hostTap(host::PhysicalKey key);

}  // namespace clock

// --- The timer chip and the BIOS time (timer.cpp) -------------------------------------
namespace timer {
void reset(uint32_t startMsOfDay);
uint64_t nextTickClock();  // next counter 0 interrupt
void tickAt(uint64_t clock);
void deliverHeldTicks();  // at STI
uint32_t tickCount();
// INT 1Ah AH=00h.
void readTime(Regs& r);
uint8_t inPort(uint16_t port);
void outPort(uint16_t port, uint8_t value);
void recordTone(double hz);
const std::vector<host::ToneChange>& tones();
size_t tonesDropped();
}  // namespace timer

// --- The keyboard (keyboard.cpp) ----------------------------------------------------
namespace keyboard {
// Schedules the keys of an input script (checked by the parser).
void reset(const std::vector<machine::ScriptKey>& script);
uint64_t nextEventClock();
void processEventsAt(uint64_t clock);
void deliverHeldKeys();  // at STI
// The BIOS buffer.
bool hasKey();
uint16_t peekKey();  // scan << 8 | char
uint16_t takeKey();
uint8_t inPort(uint16_t port);
// A key from a host at a given clock (queued in order with the script's keys).
void hostKey(uint64_t clock, host::PhysicalKey key, bool down);
// Ctrl-Break noted since the text service last looked.
bool takeCtrlBreak();
// The physical key of an input-script key name, and the modifiers it is typed with.
bool keyOfName(std::string_view name, host::PhysicalKey& key, bool& shift, bool& ctrl);
// The keys received this run, in the order they went down (machine::receivedKeys).
const std::vector<machine::ReceivedKey>& received();
}  // namespace keyboard

// --- Video (video.cpp) --------------------------------------------------------------
namespace video {
void reset(bool vga, bool mode13);
void interrupt10(Regs& r);
uint8_t inPort(uint16_t port);
void outPort(uint16_t port, uint8_t value);
void outPortBlock(uint16_t port, const uint8_t* bytes, uint32_t count);
void setMode(uint8_t mode);
uint8_t mode();
// Retrace bit of port 3DAh at a clock, and the next clock at which it changes.
bool inRetrace(uint64_t clock);
uint64_t nextRetraceEdge(uint64_t clock);
// Number of the raster frame a clock lies in.
uint64_t frameAt(uint64_t clock);
// Next vertical refresh (retrace start) strictly after a clock.
uint64_t nextRefreshAfter(uint64_t clock);
// BIOS cursor of page 0, 0-based.
int cursorColumn();
int cursorRow();
void setCursor(int column, int row);
// BIOS character output at the cursor (INT 10h AH=09h), count 1.
void writeCharacter(uint8_t ch, uint8_t attribute);
const uint8_t* dac();
// The memory the display shows: the graphics window's 64,000 bytes in mode
// 13h, the text cells in text mode.
const uint8_t* shownMemory(size_t& bytes);
// The hash of the display: the mode, the visible memory given (the graphics
// window or the text cells) and the DAC.
uint64_t displayHash(const uint8_t* memory, size_t memoryBytes);

// The same hash taken elsewhere (the trace's thread) from what changed:
// displayChange compares the display with what it took last time and, when it
// differs, copies the bytes from the first changed stretch to the end (the
// memory's, then the DAC's) to place(bytes). It compares the next display
// with them there, so they must stay until the next change is placed, or until
// keepChangeBytes() has copied them into its own memo. A DisplayHasher, given
// every change's bytes in order, hashes each from where the chain of the ones
// before left it.
inline constexpr size_t kHashStretchBytes = 512;  // a multiple of 8, so that stretches keep the words' places
inline constexpr size_t kHashStretchesMax = (kScreenBytes + kDacBytes) / kHashStretchBytes + 2;
struct DisplayChange {
  uint8_t mode;
  uint32_t memoryBytes;
  uint32_t first;  // the first changed stretch
  const uint8_t* tail;
  size_t tailBytes;
};
bool displayChange(const uint8_t* memory, size_t memoryBytes, DisplayChange& change,
                   const std::function<uint8_t*(size_t bytes)>& place);
void keepChangeBytes();
class DisplayHasher {
 public:
  uint64_t hash(const DisplayChange& change);
  // Changes in a row, their chains side by side (up to kSideBySideMax at once).
  static constexpr size_t kSideBySideMax = 8;
  void hashSideBySide(const DisplayChange* changes, size_t count, uint64_t* hashes);

 private:
  uint64_t stateAt_[kHashStretchesMax] = {};  // the chain before each stretch of the last change
};
}  // namespace video

// --- Memory (memory.cpp) ------------------------------------------------------------
namespace memory {
void reset(uint32_t heapBytes);
uint8_t* base();
// The bytes that may be written from p on without leaving the buffer p lies in
// (a heap block, the data segment, the graphics window, ...); SIZE_MAX when p
// is not in the address space.
size_t roomAt(const void* p);
}  // namespace memory

// --- XMS (xms.cpp) ------------------------------------------------------------------
namespace xms {
void reset(uint32_t kb);
bool installed();
void call(Regs& r);
}  // namespace xms

// --- DOS (dos.cpp) ------------------------------------------------------------------
namespace dos {
void reset(int argc, char** argv);
void closeAll();
// The files of the current directory this run has opened, by their names there.
const std::set<std::string>& openedFiles();
}  // namespace dos

// --- The text service (text.cpp) -------------------------------------------------------
namespace text {
void reset();
void start();
void flushStdout();
}  // namespace text

// --- The trace (trace.cpp) -------------------------------------------------------------------
namespace trace {
// A host has a sink for the trace's events (host::traceTo).
bool enabled();
// One event, to the sink (the text it names is copied when the sink is on its own thread).
void event(const Event& e);
// A frame event when the display differs from the last one traced.
void frameIfChanged(uint64_t clock);
// The frame count starts again.
void reset();
}  // namespace trace

}  // namespace platform
