// SPDX-License-Identifier: GPL-2.0-or-later
// The machine as the session layer (session/) drives it: how it is built for a run, the keys it is given and those it received, one run of a program on a host.
//
// The session reads the settings, the input script and the states, and keeps
// the recording's text; the machine only runs: it is reset with a
// configuration and the keys of a script, runs the program until it ends or
// asks to start again (a rewind, a loaded state), and says what keys it
// received and which data files the program opened.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"

namespace platform::machine {

// How the machine is built for a run.
struct Config {
  uint32_t heapBytes = kHeapDefaultBytes;
  uint32_t startMsOfDay = 12 * 3600 * 1000;  // the BIOS time at the start
  bool vga = true;
  bool mode13 = true;
  uint32_t xmsKb = kDefaultXmsKb;  // 0: no driver
};

// One key of an input script: a tap (held kTapLengthMs) or a hold of a key.
struct ScriptKey {
  uint64_t atMs = 0;
  std::string key;  // as written: one printable character, or a key name
  bool hold = false;
  uint64_t holdMs = 0;
};

// The physical key of an input-script key name, and the modifiers it is typed with; false when there is none.
bool keyOfName(std::string_view name, host::PhysicalKey& key, bool& shift, bool& ctrl);

// Resets every device for a run of a program with these arguments, the
// script's keys scheduled (their names checked before: one the keyboard does
// not know is passed over).
void reset(const Config& config, int argc, char** argv, const std::vector<ScriptKey>& script);

// The exit code of a run ended at its end time (BORVIK_TIMEOUT_MS, or the
// moment a replayed recording's session was ended from outside).
constexpr int kTimedOutExitCode = 124;

// How one run of the program ended: with its exit code, or asking to start
// again at targetClock (a rewind: the keys it received before then; a loaded
// state: the state's keys, withScript).
struct RunEnd {
  bool restart = false;
  int code = 0;
  uint64_t targetClock = 0;
  bool withScript = false;
  std::vector<ScriptKey> script;
};
// Runs programMain on h from the start: paced (h has a wall clock), ended
// at endClock (kNever: no time-out), a catch-up to catchUpUntilClock first
// (host::Host::live). The trace's start line comes first.
RunEnd runProgram(const host::Host& h, bool paced, uint64_t endClock, uint64_t catchUpUntilClock,
                  const char* programName, int argc, char** argv, void (*programMain)());
// After the last runProgram: the text service's output flushed, the trace's
// exit line, the host's finish and its exit code, the trace ended and the
// files closed. Returns the run's exit code.
int finish(const host::Host& h, int programCode);

// Asks the running program to start again at targetClock with these keys
// (thrown through the program to runProgram, which returns it). Called from
// a host's advance, as host::rewindTo is.
[[noreturn]] void restartWith(uint64_t targetClock, std::vector<ScriptKey> script);

// The keys the machine received in this run (from a script or a host), in
// the order they went down: the name a script writes, and the clocks of
// down and up (host::kNever while still down).
struct ReceivedKey {
  uint64_t downClock;
  uint64_t upClock;
  std::string name;
};
const std::vector<ReceivedKey>& receivedKeys();

// The files of the current directory this run has opened, by their names there.
const std::set<std::string>& openedFiles();

}  // namespace platform::machine
