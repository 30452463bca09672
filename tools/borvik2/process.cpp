// SPDX-License-Identifier: GPL-2.0-or-later
// How the launcher runs a program, passes signals on, and stops with one line.
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/file_io.h"
#include "tools/borvik2/launcher.h"
#include "tools/support/spawn.h"

namespace launcher {

// Runs a program to its end and hands back how it ended, and ends the launcher itself with one
// line on standard error after the registered clean-ups. It also compares a replay's ending with
// its recording.
volatile sig_atomic_t EndRequested = 0;

namespace {

std::vector<void (*)()>& cleanUps() {
  static std::vector<void (*)()> list;
  return list;
}

}  // namespace

void atStop(void (*cleanUp)()) { cleanUps().push_back(cleanUp); }

// Clean-ups run in the order they were registered, and std::exit then runs the atexit handlers.
// One registered both ways, like removeOverlay, is called twice and must bear it.
void stop(const std::string& message, int exitCode) {
  std::fprintf(stderr, "borvik2: %s\n", message.c_str());
  for (auto cleanUp : cleanUps()) cleanUp();
  std::exit(exitCode);
}

void warn(const std::string& message) { std::fprintf(stderr, "borvik2: warning: %s\n", message.c_str()); }

void passSignalsOn() { support::passEndRequestsOn(&EndRequested); }

// No replay and an unreadable recording both give a default ScriptEnd, without a message.
session::parse::ScriptEnd recordedEnd(const Options& o, std::string_view program) {
  if (o.replay.empty()) return {};
  std::string text, why;
  if (!platform::fileio::readFile(partOf(o.replay, program).string(), platform::fileio::kInputScriptMaxBytes, text,
                                  why))
    return {};
  return session::parse::scriptEnd(text);
}

bool endedAsRecorded(const Options& o, std::string_view program, const Ending& ending) {
  return !ending.killed && ending.code == kTimeOutExitCode && recordedEnd(o, program).endsFromOutside();
}

// Appends to the file name instead of adding a folder: "run" and "intro" give "run.intro".
fs::path partOf(const fs::path& recording, std::string_view program) {
  fs::path p = recording;
  p += ".";
  p += program;
  return p;
}

Ending runProgram(const fs::path& program, const std::vector<std::string>& args, const Environment& settings,
                  const fs::path& output) {
  support::Launch launch;
  launch.program = program;
  launch.argv0 = program.filename().string();
  launch.args = args;
  launch.env = settings;
  // The video's first replay passes BORVIK_SHOT_AT empty to ask for no screenshots, which relies
  // on this.
  launch.emptyValuesUnset = true;
  // The program gets the default handling of the signals the launcher ignores.
  launch.defaultSignals = true;
  launch.stdoutPath = launch.stderrPath = output;
  launch.nullInput = !output.empty();
  int error = 0;
  const pid_t pid = support::start(launch, error);
  if (pid < 0) stop("cannot start " + program.string() + ": " + std::generic_category().message(error));

  const support::Ended ended = support::waitFor(pid);
  if (ended.error != 0) stop("lost " + program.string() + ": " + std::generic_category().message(ended.error));
  // For a killed program the code is kSignalExitBase plus the signal's number, which runHeadless
  // subtracts again.
  return {ended.exitCode, ended.killed};
}

}  // namespace launcher
