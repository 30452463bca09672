// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a test body as a program on the virtual PC, headless, and collects its outputs.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::testing {

struct Run {
  int code = -1;
  std::string out;    // the output folder
  std::string trace;  // trace.jsonl
  std::string stdoutText;
  std::string stderrText;
  std::string finalTxt;
  std::string finalAttr;
};

// Runs body as the program "test" with BORVIK_HOST=headless, BORVIK_OUT set to
// a fresh folder, the given settings and, when not empty, an input script.
Run runProgram(const std::function<void()>& body, const std::map<std::string, std::string>& settings = {},
               const std::string& script = {}, const std::vector<std::string>& args = {});

std::string readFile(const std::string& path);
// The lines of the trace whose "ev" is the given event, as written (the tests
// check the writer's exact form).
std::vector<std::string> events(const std::string& trace, const std::string& ev);
// The virtual milliseconds ("t") of a trace line.
double timeOf(const std::string& traceLine);

}  // namespace platform::testing
