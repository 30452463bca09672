// SPDX-License-Identifier: GPL-2.0-or-later
// A session: a program run on the virtual PC from its settings, its input script or state, on the host they name.
#include "session/run.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/file_io.h"
#include "platform/run.h"
#include "session/parsers.h"
#include "session/recording.h"
#include "session/settings.h"
#include "session/state.h"

namespace session {
namespace {

namespace fileio = platform::fileio;
namespace host = platform::host;
namespace machine = platform::machine;

Settings gSettings;
std::string gReplayedEnding;  // replayedEnding()

// Milliseconds since local midnight, for a window run without BORVIK_TIME.
uint32_t localMsOfDay() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return uint32_t(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000);
}

machine::Config configOf(const Settings& s) {
  machine::Config config;
  config.heapBytes = s.heapBytes;
  config.startMsOfDay = s.startMsOfDay;
  config.vga = s.vga;
  config.mode13 = s.mode13;
  config.xmsKb = s.xmsKb;
  return config;
}

}  // namespace

const Settings& settings() { return gSettings; }

const std::string& replayedEnding() { return gReplayedEnding; }

void restartAtTimeOfDay(bool recorded, uint32_t msOfDay) {
  if (gSettings.startTimeGiven) return;
  gSettings.startMsOfDay = recorded ? msOfDay : Settings{}.startMsOfDay;
}

int run(int argc, char** argv, const char* programName, void (*programMain)(), const host::Hosts& hosts) {
  try {
    gSettings = parse::settingsFromEnvironment();
  } catch (const parse::Error& e) {
    std::fprintf(stderr, "%s\n", e.message.c_str());
    return 2;
  }
  std::vector<parse::ScriptKey> script;
  parse::ScriptEnd scriptEnd;
  // The time of day the recorded run (or the saved one) began at.
  bool recordedStart = false;
  uint32_t recordedMsOfDay = 0;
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
      recordedStart = parse::scriptTimeOfDay(text, gSettings.inputScript, recordedMsOfDay);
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
    if (why.empty()) stateToRunTo(text, script, catchUpUntil, recordedStart, recordedMsOfDay, why);
    if (!why.empty()) {
      std::fprintf(stderr, "%s: %s\n", parse::shown(file).c_str(), why.c_str());
      return 2;
    }
  }
  const host::Host& h = gSettings.host == "headless" || !hosts.window ? *hosts.headless : *hosts.window;
  // A host with a wall clock paces virtual time and starts a fresh run at the
  // local time of day. A replay (of a recording or to a state) starts at the
  // time its run began at, which sets the phase of the timer's ticks, so that
  // it goes as that run did on every host; one that does not say (written by
  // hand or before runs said it) at the default, as a headless replay does.
  // BORVIK_TIME, given, comes first.
  const bool paced = h.advance != nullptr;
  if (!gSettings.startTimeGiven) {
    if (recordedStart) {
      gSettings.startMsOfDay = recordedMsOfDay;
    } else if (paced && gSettings.inputScript.empty() && gSettings.loadState.empty()) {
      gSettings.startMsOfDay = localMsOfDay();
    }
  }
  machine::reset(configOf(gSettings), argc, argv, script);
  host::traceTo(nullptr);  // until the host's start asks for the trace
  if (!h.start(programName)) return 1;
  const bool timesOut = !paced || (h.timesOutWhenAsked && gSettings.timeoutGiven);
  // A recording of a session ended from outside (the quit key, the window
  // closed, a signal) replays to that moment and ends there as a time-out
  // does, on every host; one the program ended itself ends as it did.
  uint64_t endClock = timesOut ? host::clocksAtMs(gSettings.timeoutMs) : host::kNever;
  const bool endsAsRecorded = scriptEnd.endsFromOutside() && host::clocksAtMs(scriptEnd.atMs) <= endClock;
  if (endsAsRecorded) endClock = host::clocksAtMs(scriptEnd.atMs);
  gReplayedEnding.clear();
  // A rewind (or a loaded state) restarts the program here, its keys before the moment replayed.
  for (;;) {
    machine::RunEnd end = machine::runProgram(h, paced, endClock, catchUpUntil, programName, argc, argv, programMain);
    if (!end.restart) {
      if (endsAsRecorded && end.code == machine::kTimedOutExitCode && host::now() >= endClock)
        gReplayedEnding = scriptEnd.how == "signal" ? "signal " + scriptEnd.signal : scriptEnd.how;
      return machine::finish(h, end.code);
    }
    script = end.withScript ? std::move(end.script) : recording::keysUpTo(end.targetClock);
    catchUpUntil = end.targetClock;
    // A loaded state may have begun at another time of day (restartAtTimeOfDay).
    machine::reset(configOf(gSettings), argc, argv, script);
    if (h.restart) h.restart();
    if (!catchUpUntil && h.live) h.live(0);
  }
}

int runOnWindowHost(int argc, char** argv, const char* programName, void (*programMain)(), const host::Host& h) {
  return run(argc, argv, programName, programMain, {&h, &h});
}

}  // namespace session
