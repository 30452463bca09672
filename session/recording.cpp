// SPDX-License-Identifier: GPL-2.0-or-later
// The text of a recording (BORVIK_RECORD): the keys the machine received, as an input script.
#include "session/recording.h"

#include <algorithm>
#include <cstdio>

#include "platform/run.h"
#include "session/settings.h"

namespace session::recording {
namespace {

using platform::machine::ReceivedKey;
using platform::machine::ScriptKey;

constexpr const char* kHead = "# Keys of a recorded run: <ms> <key> is a tap, <ms> hold <key> <ms> a longer press.\n";

// A received key as a script's key; a key still down at endClock is held past it, to the next whole millisecond.
ScriptKey scriptKeyOf(const ReceivedKey& r, uint64_t endClock) {
  constexpr uint64_t kHz = platform::kTimerInputClockHz;
  ScriptKey k;
  k.atMs = r.downClock * 1000 / kHz;
  k.key = r.name;
  const bool downAtEnd = r.upClock == platform::host::kNever || r.upClock > endClock;
  const uint64_t upMs = downAtEnd ? std::max(endClock, r.downClock) * 1000 / kHz + 1 : r.upClock * 1000 / kHz;
  const uint64_t heldMs = upMs - k.atMs;
  if (heldMs != platform::kTapLengthMs) {
    k.hold = true;
    k.holdMs = heldMs;
  }
  return k;
}

// Its line.
void appendLine(std::string& out, const ReceivedKey& r, uint64_t endClock) {
  const ScriptKey k = scriptKeyOf(r, endClock);
  char line[96];
  if (!k.hold) {
    std::snprintf(line, sizeof line, "%llu %s\n", (unsigned long long)k.atMs, k.key.c_str());
  } else {
    std::snprintf(line, sizeof line, "%llu hold %s %llu\n", (unsigned long long)k.atMs, k.key.c_str(),
                  (unsigned long long)k.holdMs);
  }
  out += line;
}

}  // namespace

// A recording's head also says the time of day its run began at: the
// timer's ticks fall at clocks that follow from it, so a replay begun at
// another time (a window's run begins at the local time) would part from the
// run at the first thing the program paces by the ticks.
std::string startedAtLine() {
  const uint32_t ms = session::settings().startMsOfDay;
  char line[48];
  std::snprintf(line, sizeof line, "%s %02u:%02u:%02u.%03u\n", kTimeOfDayComment, unsigned(ms / 3'600'000),
                unsigned(ms / 60'000 % 60), unsigned(ms / 1000 % 60), unsigned(ms % 1000));
  return line;
}

std::string head() { return kHead + startedAtLine(); }

std::string upTo(uint64_t endClock) {
  std::string out = kHead;
  for (const ReceivedKey& r : platform::machine::receivedKeys()) {
    if (r.downClock > endClock) continue;  // after the end (a rewind's moment)
    appendLine(out, r, endClock);
  }
  return out;
}

std::vector<ScriptKey> keysUpTo(uint64_t endClock) {
  std::vector<ScriptKey> keys;
  for (const ReceivedKey& r : platform::machine::receivedKeys())
    if (r.downClock <= endClock) keys.push_back(scriptKeyOf(r, endClock));
  return keys;
}

std::string settledKeys(size_t& settled) {
  const std::vector<ReceivedKey>& keys = platform::machine::receivedKeys();
  std::string out;
  // A line is final once its key is up; the lines go in the order of the presses.
  while (settled < keys.size() && keys[settled].upClock != platform::host::kNever) {
    appendLine(out, keys[settled], platform::host::now());
    ++settled;
  }
  return out;
}

std::string unsettledKeys(size_t settled) {
  const std::vector<ReceivedKey>& keys = platform::machine::receivedKeys();
  std::string out;
  for (size_t i = settled; i < keys.size(); ++i) appendLine(out, keys[i], platform::host::now());
  return out;
}

}  // namespace session::recording
