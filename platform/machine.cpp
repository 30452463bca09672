// SPDX-License-Identifier: GPL-2.0-or-later
// The machine as a whole: a program's run on it, the interrupt and port dispatch, and what hosts see and send.
//
// The interrupts served are listed once, at platform::interrupt in pc.h. Ports:
// see timer.cpp, keyboard.cpp and video.cpp.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/internal.h"
#include "platform/program_image.h"

namespace platform {
namespace {

// Set while the program waits in interrupt 16h for a key.
bool gWaitingForKey = false;

// AH 00h and 10h block until a key is there and take it out of the buffer. AH 01h and 11h only
// look: the zero flag says no key, and AX keeps its old value then.
void keyboardInterrupt(Regs& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      clock::spend(kBiosCallCostClocks);
      // The host reads this flag through waitingForKey() and quietUntil(), so it has to cover the
      // whole wait and nothing more.
      gWaitingForKey = true;
      while (!keyboard::hasKey()) clock::waitForInput();
      gWaitingForKey = false;
      r.ax = keyboard::takeKey();
      return;
    case 0x01:
    case 0x11: {
      clock::pollBegin(kBiosCallCostClocks);
      const bool waiting = keyboard::hasKey();
      r.zero = !waiting;
      if (waiting) r.ax = keyboard::peekKey();
      // Bit 16 marks that a key is waiting, so a key whose AX is 0 still differs from no key. AX
      // 1C0Dh is reported as 11C0Dh.
      clock::pollEnd(clock::PollKind::kInput, 0x1601, waiting ? 0x10000u | r.ax : 0, kBiosCallCostClocks);
      return;
    }
    default: clock::spend(kBiosCallCostClocks); return;
  }
}

void timeInterrupt(Regs& r) {
  if (r.ah() != 0x00) {
    clock::spend(kBiosCallCostClocks);
    return;
  }
  clock::pollBegin(kBiosCallCostClocks);
  timer::readTime(r);
  // AL, CX and DX go side by side into one value, so a change in any of them shows: AL 1, CX
  // 0012h, DX 3456h give 100123456h. AL is widened first because shifting a 32-bit value by 32 is
  // undefined.
  clock::pollEnd(clock::PollKind::kTicks, 0x1A00, uint64_t(r.al()) << 32 | uint32_t(r.cx) << 16 | r.dx,
                 kBiosCallCostClocks);
}

// Without a driver the installation check answers AL 0, and the entry request leaves ES:BX as it
// was. The address given here is the one farCall() compares against.
void multiplexInterrupt(Regs& r) {
  clock::spend(kBiosCallCostClocks);
  if (r.ax == kXmsInstallationCheck) {
    r.setAl(xms::installed() ? kXmsInstalled : 0x00);
  } else if (r.ax == kXmsEntryAddress && xms::installed()) {
    r.es = kXmsEntrySegment;
    r.bx = kXmsEntryOffset;
  }
}

}  // namespace

namespace machine {

bool keyOfName(std::string_view name, host::PhysicalKey& key, bool& shift, bool& ctrl) {
  return keyboard::keyOfName(name, key, shift, ctrl);
}

void reset(const Config& config, int argc, char** argv, const std::vector<ScriptKey>& script) {
  // An exception thrown out of the key wait skips the line that clears this flag, so a new run
  // must clear it.
  gWaitingForKey = false;
  clock::reset();
  // Empties the heap and zeroes the whole megabyte, so pointers from an earlier run are void, and
  // anything stored there before this call is lost.
  memory::reset(config.heapBytes);
  timer::reset(config.startMsOfDay);
  video::reset(config.vga, config.mode13);
  keyboard::reset(script);
  xms::reset(config.xmsKb);
  dos::reset(argc, argv);
  text::reset();
  trace::reset();
}

// The program can end by returning or by throwing from any depth; both come back as a RunEnd.
// Exceptions other than ProgramEnd and ProgramRestart pass through to the caller.
RunEnd runProgram(const host::Host& h, bool paced, uint64_t endClock, uint64_t catchUpUntilClock,
                  const char* programName, int argc, char** argv, void (*programMain)()) {
  RunEnd end;
  clock::startHost(&h, paced, endClock, catchUpUntilClock);
  if (trace::enabled()) {
    std::vector<std::string_view> args;
    // Skips the program name in argv[0]. A null argument becomes an empty text, since a
    // string_view must not be built from null.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    trace::event({0, trace::Start{programName, args}});
  }
  try {
    // Inside the try, so that an end or restart thrown during these first steps is handled like
    // one from the program itself.
    reloadProgramValues();
    text::start();
    programMain();
  } catch (const ProgramEnd& programEnd) {
    end.code = programEnd.code;
  } catch (ProgramRestart& restart) {
    end.restart = true;
    end.targetClock = restart.targetClock;
    end.withScript = restart.withScript;
    // The exception is caught by non-const reference so that its script can be moved out instead
    // of copied.
    end.script = std::move(restart.script);
  }
  return end;
}

int finish(const host::Host& h, int programCode) {
  int code = programCode;
  text::flushStdout();
  // Records the program's own code; a different one from the host's exitCode below does not reach
  // this event.
  trace::event({clock::now(), trace::Exit{code}});
  try {
    // The host may call quit() or endRun() in here. The run is already over, so that ProgramEnd is
    // swallowed and its code dropped.
    if (h.finish) h.finish(code);
  } catch (const ProgramEnd&) {
  }
  if (h.exitCode) code = h.exitCode(code);
  host::traceTo(nullptr);
  dos::closeAll();
  return code;
}

// Never returns: the throw unwinds the program up to runProgram(), which hands the clock and
// script to its caller.
void restartWith(uint64_t targetClock, std::vector<ScriptKey> script) {
  ProgramRestart restart;
  restart.targetClock = targetClock;
  restart.withScript = true;
  restart.script = std::move(script);
  throw restart;
}

const std::vector<ReceivedKey>& receivedKeys() { return keyboard::received(); }

const std::set<std::string>& openedFiles() { return dos::openedFiles(); }

}  // namespace machine

void interrupt(uint8_t vector, Regs& r) {
  switch (vector) {
    case kVideoBiosVector:
      clock::spend(kBiosCallCostClocks);
      video::interrupt10(r);
      return;
    case kKeyboardBiosVector: keyboardInterrupt(r); return;
    case kTimeBiosVector: timeInterrupt(r); return;
    case kMultiplexVector: multiplexInterrupt(r); return;
    default: clock::spend(kBiosCallCostClocks); return;
  }
}

void farCall(uint16_t segment, uint16_t offset, Regs& r) {
  clock::spend(kXmsCallCostClocks);
  if (segment == kXmsEntrySegment && offset == kXmsEntryOffset && xms::installed()) {
    xms::call(r);
  } else {
    // The XMS way to report failure: AX 0, with error 80h, function not implemented, in BL.
    r.ax = 0;
    r.setBl(0x80);
  }
}

void disableInterrupts() {
  clock::spend(0);
  clock::setInterrupts(false);
}

void enableInterrupts() {
  clock::spend(0);
  clock::setInterrupts(true);
}

// Ports whose value a program may wait on in a loop are read between pollBegin and pollEnd, which
// gets the port and the value seen. The others just cost their time, and an unknown port reads
// FFh.
uint8_t inPort(uint16_t port) {
  switch (port) {
    case kPortInputStatus1: {
      clock::pollBegin(kPortIoCostClocks);
      const uint8_t v = video::inPort(port);
      clock::pollEnd(clock::PollKind::kRetrace, port, v, kPortIoCostClocks);
      return v;
    }
    case kPortKeyboardData:
    case kPortKeyboardStatus: {
      clock::pollBegin(kPortIoCostClocks);
      const uint8_t v = keyboard::inPort(port);
      clock::pollEnd(clock::PollKind::kInput, port, v, kPortIoCostClocks);
      return v;
    }
    case kPortTimerCounter0:
    case kPortTimerCounter2:
    case kPortSpeakerGate: clock::spend(kPortIoCostClocks); return timer::inPort(port);
    case kPortDacReadIndex:
    case kPortDacWriteIndex:
    case kPortDacData: clock::spend(kPortIoCostClocks); return video::inPort(port);
    default: clock::spend(kPortIoCostClocks); return 0xFF;
  }
}

void outPort(uint16_t port, uint8_t value) {
  // Spent before the device gets the byte, so the device finds the clock at the end of the write.
  // Writes to unknown ports cost the same and do nothing.
  clock::spend(kPortIoCostClocks);
  switch (port) {
    case kPortTimerCounter0:
    case kPortTimerCounter2:
    case kPortTimerControl:
    case kPortSpeakerGate: timer::outPort(port, value); return;
    case kPortDacReadIndex:
    case kPortDacWriteIndex:
    case kPortDacData: video::outPort(port, value); return;
    default: return;
  }
}

void outPortBlock(uint16_t port, const uint8_t* bytes, uint32_t count) {
  if (port != kPortDacReadIndex && port != kPortDacWriteIndex && port != kPortDacData) {
    for (uint32_t i = 0; i < count; ++i) outPort(port, bytes[i]);
    return;
  }
  while (count > 0) {
    // The writes that end before the clock's next event pass no event on the
    // way: their time goes by in one step and the device takes them together.
    const uint64_t now = clock::now(), next = clock::nextEventClock();
    // With the clock at 100, the next event at 110 and a cost of 1, this gives 9: those writes end
    // at 101 to 109, and the tenth would meet the event. An event already due gives 0, which also
    // keeps the unsigned subtraction from wrapping.
    const uint64_t quiet = next > now ? (next - now - 1) / kPortIoCostClocks : 0;
    const uint32_t together = uint32_t(std::min<uint64_t>(count, quiet));
    if (together == 0) {
      outPort(port, *bytes++);  // the write an event falls in, on its own
      --count;
      continue;
    }
    clock::spend(uint64_t(together) * kPortIoCostClocks);
    video::outPortBlock(port, bytes, together);
    bytes += together;
    count -= together;
  }
}

namespace host {

uint64_t now() { return clock::now(); }
uint64_t clocksAtMs(uint64_t ms) { return clock::clocksAtMs(ms); }
uint8_t videoMode() { return video::mode(); }
const uint8_t* graphicsPixels() { return graphicsWindow(); }
// Points into the machine's live memory, not at a copy, so the cells change as the program writes.
const uint8_t* textCells() { return memory::base() + kTextSegment * 16; }
int cursorColumn() { return video::cursorColumn(); }
int cursorRow() { return video::cursorRow(); }
const uint8_t* dac() { return video::dac(); }

// The VGA blinks characters every 32 frames and the cursor every 16, half on, half off.
bool textBlinkOn() { return video::frameAt(clock::now()) / 16 % 2 == 0; }
// Frames 0 to 7 show the cursor and 8 to 15 hide it. At frame 20 the cursor is on (20 / 8 = 2,
// even) while blinking text is off (20 / 16 = 1, odd).
bool cursorBlinkOn() { return video::frameAt(clock::now()) / 8 % 2 == 0; }

uint64_t displayHash() {
  size_t bytes = 0;
  const uint8_t* memory = video::shownMemory(bytes);
  return video::displayHash(memory, bytes);
}

const std::vector<ToneChange>& toneChanges() { return timer::tones(); }
size_t toneChangesDropped() { return timer::tonesDropped(); }
bool waitingForKey() { return gWaitingForKey; }

uint64_t nextRefreshClock() { return video::nextRefreshAfter(clock::now()); }

// Answers the present clock, meaning no quiet time, unless the program waits for a key in the
// 320x200 mode with the last tone ended. Text mode is left out because its blinking changes the
// picture with no key pressed.
uint64_t quietUntil() {
  const std::vector<ToneChange>& tones = timer::tones();
  const bool silent = tones.empty() || tones.back().hz == 0;
  if (!gWaitingForKey || video::mode() != kModeVga320x200 || !silent) return clock::now();
  return keyboard::nextEventClock();
}

void keyEvent(PhysicalKey key, bool down) { clock::hostKey(key, down); }

void ctrlBreak() { clock::hostTap(keys::kBreak); }

// Works by exception, so it may only be called beneath runProgram() or the host's finish call,
// where ProgramEnd is caught.
void quit() { throw ProgramEnd{255}; }

void endRun(int exitCode) { throw ProgramEnd{exitCode}; }

void rewindTo(uint64_t targetClock) {
  ProgramRestart restart;
  // A rewind cannot lead into the future: asked for 5000 at clock 3000, it restarts towards 3000.
  // Unlike restartWith(), no script is passed along.
  restart.targetClock = std::min(targetClock, clock::now());
  throw restart;
}

}  // namespace host
}  // namespace platform
