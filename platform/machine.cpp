// SPDX-License-Identifier: GPL-2.0-or-later
// The machine as a whole: program runs, the interrupt and port dispatch, and what hosts see and send.
//
// The interrupts served are listed once, at platform::interrupt in pc.h. Ports:
// see timer.cpp, keyboard.cpp and video.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/file_io.h"
#include "platform/internal.h"
#include "platform/program_image.h"

namespace platform {
namespace {

Settings gSettings;

// Milliseconds since local midnight, for a window run without BORVIK_TIME.
uint32_t localMsOfDay() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return uint32_t(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000);
}

// Set while the program waits in interrupt 16h for a key.
bool gWaitingForKey = false;

void keyboardInterrupt(Regs& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      clock::spend(kBiosCallCostClocks);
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
  clock::pollEnd(clock::PollKind::kTicks, 0x1A00, uint64_t(r.al()) << 32 | uint32_t(r.cx) << 16 | r.dx,
                 kBiosCallCostClocks);
}

void multiplexInterrupt(Regs& r) {
  clock::spend(kBiosCallCostClocks);
  if (r.ax == 0x4300) {
    r.setAl(xms::installed() ? 0x80 : 0x00);
  } else if (r.ax == 0x4310 && xms::installed()) {
    r.es = kXmsEntrySegment;
    r.bx = kXmsEntryOffset;
  }
}

std::string argsJson(int argc, char** argv) {
  std::string out = "[";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) out += ',';
    out += trace::quoted(argv[i] ? argv[i] : "");
  }
  return out + "]";
}

void resetMachine(int argc, char** argv, const std::vector<parse::ScriptKey>& script) {
  gWaitingForKey = false;
  clock::reset();
  memory::reset(gSettings.heapBytes);
  timer::reset(gSettings.startMsOfDay);
  video::reset(gSettings.vga, gSettings.mode13);
  keyboard::reset(script);
  xms::reset(gSettings.xmsKb);
  dos::reset(argc, argv);
  text::reset();
  trace::reset();
}

}  // namespace

const Settings& settings() { return gSettings; }

int run(int argc, char** argv, const char* programName, void (*programMain)(), const host::Hosts& hosts) {
  try {
    gSettings = parse::settingsFromEnvironment();
  } catch (const parse::Error& e) {
    std::fprintf(stderr, "%s\n", e.message.c_str());
    return 2;
  }
  std::vector<parse::ScriptKey> script;
  parse::ScriptEnd scriptEnd;
  if (!gSettings.inputScript.empty()) {
    std::string text, why;
    if (!fileio::readFile(gSettings.inputScript, fileio::kInputScriptMaxBytes, text, why)) {
      std::fprintf(stderr, "%s: cannot read the input script: %s\n", parse::shown(gSettings.inputScript).c_str(),
                   why.c_str());
      return 2;
    }
    try {
      script = parse::inputScript(text, gSettings.inputScript);
      scriptEnd = parse::scriptEnd(text);
    } catch (const parse::Error& e) {
      std::fprintf(stderr, "%s\n", e.message.c_str());
      return 2;
    }
  }
  // A state to run to: its keys replayed at full speed, the window joining at its time.
  setStateProgram(programName);
  uint64_t catchUpUntil = 0;
  if (!gSettings.loadState.empty()) {
    const std::string& file = gSettings.loadState;
    std::string text, why;
    if (!fileio::readFile(file, fileio::kStateMaxBytes, text, why)) {
      why = "cannot read the state: " + why;
    } else if (!gSettings.inputScript.empty()) {
      why = "a state and BORVIK_INPUT both";
    }
    if (why.empty()) stateToRunTo(text, script, catchUpUntil, why);
    if (!why.empty()) {
      std::fprintf(stderr, "%s: %s\n", parse::shown(file).c_str(), why.c_str());
      return 2;
    }
  }
  const host::Host& h = gSettings.host == "headless" || !hosts.window ? *hosts.headless : *hosts.window;
  // A host with a wall clock paces virtual time and starts at the local time of day.
  const bool paced = h.advance != nullptr;
  if (paced && !gSettings.startTimeGiven) gSettings.startMsOfDay = localMsOfDay();
  resetMachine(argc, argv, script);
  host::traceTo(nullptr);  // until the host's start asks for the trace
  if (!h.start(programName)) return 1;
  const bool timesOut = !paced || (h.timesOutWhenAsked && gSettings.timeoutGiven);
  // A recording of a session ended from outside (the quit key, the window
  // closed, a signal) replays to that moment and ends there as a time-out
  // does, on every host; one the program ended itself ends as it did.
  uint64_t endClock = timesOut ? clock::clocksAtMs(gSettings.timeoutMs) : clock::kNever;
  if (scriptEnd.endsFromOutside()) endClock = std::min(endClock, clock::clocksAtMs(scriptEnd.atMs));
  int code = 0;
  // A rewind (or a loaded state) restarts the program here, its keys before the moment replayed.
  for (;;) {
    clock::startHost(&h, paced, endClock, catchUpUntil);
    trace::event(0, "start", ",\"program\":" + trace::quoted(programName) + ",\"args\":" + argsJson(argc, argv));
    try {
      reloadProgramValues();
      text::start();
      programMain();
    } catch (const ProgramEnd& end) {
      code = end.code;
    } catch (const ProgramRestart& restart) {
      script = restart.withScript ? restart.script
                                  : parse::inputScript(keyboard::recording(restart.targetClock), "rewind");
      catchUpUntil = restart.targetClock;
      resetMachine(argc, argv, script);
      if (h.restart) h.restart();
      if (!catchUpUntil && h.live) h.live(0);
      continue;
    }
    break;
  }
  text::flushStdout();
  trace::event(clock::now(), "exit", ",\"code\":" + std::to_string(code));
  try {
    if (h.finish) h.finish(code);
  } catch (const ProgramEnd&) {
  }
  if (h.exitCode) code = h.exitCode(code);
  host::traceTo(nullptr);
  dos::closeAll();
  return code;
}

int runOnWindowHost(int argc, char** argv, const char* programName, void (*programMain)(), const host::Host& h) {
  return run(argc, argv, programName, programMain, {&h, &h});
}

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
const uint8_t* textCells() { return memory::base() + kTextSegment * 16; }
int cursorColumn() { return video::cursorColumn(); }
int cursorRow() { return video::cursorRow(); }
const uint8_t* dac() { return video::dac(); }

// The VGA blinks characters every 32 frames and the cursor every 16, half on, half off.
bool textBlinkOn() { return video::frameAt(clock::now()) / 16 % 2 == 0; }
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

uint64_t quietUntil() {
  const std::vector<ToneChange>& tones = timer::tones();
  const bool silent = tones.empty() || tones.back().hz == 0;
  if (!gWaitingForKey || video::mode() != kModeVga320x200 || !silent) return clock::now();
  return keyboard::nextEventClock();
}

void keyEvent(PhysicalKey key, bool down) { clock::hostKey(key, down); }

void ctrlBreak() { clock::hostTap(keys::kBreak); }

void quit() { throw ProgramEnd{255}; }

void endRun(int exitCode) { throw ProgramEnd{exitCode}; }

void rewindTo(uint64_t targetClock) {
  ProgramRestart restart;
  restart.targetClock = std::min(targetClock, clock::now());
  throw restart;
}

}  // namespace host
}  // namespace platform
