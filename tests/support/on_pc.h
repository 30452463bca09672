// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for in-process runs: a test's own program run on the virtual PC inside the test process, its outputs read back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "headless_run.h"

namespace headless {

// How a program runs in process. The designated fields go in this order:
// {.env = ..., .script = ..., .args = ..., .folder = ..., .name = ...}.
struct InProcess {
  Env env = {};                        // settings, set over BORVIK_HOST=headless, BORVIK_OUT and BORVIK_INPUT
  std::string script = {};             // the input script (BORVIK_INPUT); none when empty
  std::vector<std::string> args = {};  // the program's arguments
  fs::path folder = {};                // its working folder; empty: the test's own
  std::string name = "test";           // its name, argv[0]
};

// Runs program headless on the virtual PC in this process, as `run` says,
// with its outputs in a fresh scratch folder (r.out, unless env names another
// BORVIK_OUT) and its standard output and error caught there (r.stdoutText,
// r.stderrText; shown when the test has failed, for the failures reported
// inside the program). Like a spawned program, it sees none of the test
// process's own BORVIK_ settings: those are put back after the run, the run's
// removed, and the working folder put back. The one runner of programs in
// process for every suite.
Result runInProcess(std::function<void()> program, const InProcess& run = {});

}  // namespace headless
