// SPDX-License-Identifier: GPL-2.0-or-later
// Test support: runs fliplay headless in a scratch folder, or a function on the virtual PC in-process, and reads the trace.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fli_fixture.h"
#include "headless_run.h"

namespace pcrun {

// One trace line: its fields as text (strings unescaped, numbers as written).
using Event = headless::Event;

struct Result {
  int exitCode = -1;
  std::string dir;  // the scratch folder; the outputs are in dir + "/out"
  std::vector<Event> trace;
  std::string stdoutText;
  std::string finalText;  // final.txt

  // Times of the mode switches and the lines the text service wrote.
  std::vector<double> modeTimes(int mode) const;
  std::vector<std::string> lines() const;
  std::vector<const Event*> events(const std::string& ev) const;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// A fresh scratch folder holding the given files.
std::string scratch(const std::vector<std::pair<std::string, fli::Bytes>>& files);

// Runs bin/fliplay with args in dir, headless, with the outputs in dir/out.
Result fliplay(const std::string& dir, const std::vector<std::string>& args, const Env& env = {},
               const std::string& inputScript = "");

// Runs program on the virtual PC in this process, in dir, with the given DOS arguments.
Result onPc(const std::string& dir, const std::vector<std::string>& args, const Env& env,
            const std::string& inputScript, std::function<void()> program);

using headless::readBytes;
using headless::readText;
using headless::readTrace;

// Virtual milliseconds of a number of fine-clock units (256 timer clocks each).
double fineUnitsMs(double units);

}  // namespace pcrun
