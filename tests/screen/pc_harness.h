// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for the screen and asset suites: a scratch folder, a function run on the virtual PC in-process, its outputs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

using Bytes = std::vector<uint8_t>;
using Env = std::vector<std::pair<std::string, std::string>>;

// A fresh folder holding the given files.
std::string scratch(const std::vector<std::pair<std::string, Bytes>>& files = {});

struct Run {
  int exitCode = -1;
  std::string finalText;                // final.txt
  std::vector<std::string> traceLines;  // trace.jsonl, one event a line
  // The first line of final.txt, joined with the next where a full
  // 80-column line wrapped.
  std::string firstLine() const;
  // Virtual milliseconds of the events of one kind, e.g. "frame".
  std::vector<double> times(const std::string& ev) const;
};

// Runs program headless on the virtual PC, in dir, as a program starts: the
// screen library's and the readers' records as at program start.
Run onPc(const std::string& dir, std::function<void()> program, const Env& env = {});

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);

}  // namespace harness
