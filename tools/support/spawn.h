// SPDX-License-Identifier: GPL-2.0-or-later
// Starting a program in a folder with chosen settings and output files, and waiting for it.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace support {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

struct Launch {
  fs::path program;
  std::vector<std::string> args;
  std::string argv0;  // the program's own name as it sees it; empty: the program's path
  fs::path folder;    // its working folder; empty: ours
  // The environment is ours less the names set here, then these.
  Env env;
  bool emptyValuesUnset = false;    // a name given an empty value is only removed
  bool dropBorvikSettings = false;  // our own BORVIK_ settings are not passed on
  // Standard output and error go to these files when given (the same path for
  // both takes both); standard input is /dev/null with nullInput.
  fs::path stdoutPath, stderrPath;
  bool nullInput = false;
  // SIGINT and SIGQUIT get their default handling in the program, whatever we ignore.
  bool defaultSignals = false;
};

// How a program ended: its exit code, or 128 + the signal when a signal ended
// it; exitCode -1 when it could not be started or waited for.
struct Ended {
  int exitCode = -1;
  bool killed = false;
  long peakRssKb = 0;
  double wallSeconds = 0;
  int error = 0;  // the errno of a failed start or wait
};

// Starts the program; returns its process id, or -1 with error set.
pid_t start(const Launch& launch, int& error);
// Waits for a started program to end (through interrupted waits).
Ended waitFor(pid_t pid);
// Starts the program and waits for it.
Ended run(const Launch& launch);

// Requests to end this program set *requested and reach the program that
// waitFor waits on: SIGTERM and SIGHUP (on Windows, Ctrl-Break and the
// console's close, which reach every program of the console). Ctrl-C (SIGINT,
// SIGQUIT) is ignored here and reaches that program from the terminal itself,
// while this one stays to report how it ended.
void passEndRequestsOn(volatile sig_atomic_t* requested);

// Runs a command line through the shell and returns what it wrote to its
// standard output (its standard error stays ours unless the line sends it
// along); *exitCode is its exit code, 128 + the signal when a signal ended
// it, -1 when no shell could be started.
std::string shellOutput(const std::string& command, int* exitCode = nullptr);

}  // namespace support
