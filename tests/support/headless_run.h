// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for whole runs: headless runs of the programs in scratch folders, their traces and final screens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/support/files.h"
#include "tools/support/png_read.h"
#include "tools/support/spawn.h"
#include "tools/support/trace.h"

namespace headless {

namespace fs = std::filesystem;
using support::Bytes;
using support::Env;
// One line of trace.jsonl: its fields as text (strings unescaped, numbers as written).
using Event = support::TraceEvent;
using support::IndexedPng;
using support::readBytes;
using support::readIndexedPng;
using support::readText;
using support::readTrace;
using support::writeBytes;
using support::writeText;

// What a run of a program left: the one result of the headless runs, spawned
// (runProgram) or in process (runInProcess, on_pc.h).
struct Result {
  int exitCode = -1;
  std::string out;  // the output folder
  std::vector<Event> trace;
  std::string traceText;  // trace.jsonl as written
  std::string finalText;
  std::vector<std::string> finalAttr;  // 25 lines of 160 hexadecimal digits
  // Standard output and error; of a spawned program both are in stdoutText.
  std::string stdoutText, stderrText;
  uintmax_t traceBytes = 0;
  long peakRssKb = 0;  // of the program's process
  double wallSeconds = 0;

  std::vector<const Event*> events(const std::string& ev) const;
  // Names of the files opened, in order.
  std::vector<std::string> opened() const;
  // Attribute of the text cell at column, row (counted from 1); -1 past the last row.
  int attrAt(int column, int row) const;
  std::vector<std::string> finalLines() const;
  // The first line of final.txt, joined with the next where a full 80-column line wrapped.
  std::string firstLine() const;
  // The lines of trace.jsonl of one kind of event, as written (for checks of the writer's exact form).
  std::vector<std::string> eventLines(const std::string& ev) const;
  // Virtual milliseconds of the events of one kind, e.g. "frame", and of the switches to one mode.
  std::vector<double> times(const std::string& ev) const;
  std::vector<double> modeTimes(int mode) const;
  // The text service's output cut into lines at its line feeds.
  std::vector<std::string> textLines() const;
  // Everything the text service wrote, in order.
  std::string text() const;
  // The mode of the last mode event; 0 when the mode was never set.
  int lastMode() const;
  // Virtual time of the first (last) open of a file by that name; -1 when none.
  double firstOpen(const std::string& name) const;
  double lastOpen(const std::string& name) const;
  // Virtual time of the first text event holding s; -1 when none.
  double textAt(const std::string& s) const;
  double endTime() const { return trace.empty() ? 0 : trace.back().t; }
};

// The virtual milliseconds ("t") of a line of trace.jsonl; -1 when it is no event.
double timeOf(const std::string& traceLine);

// The generated asset set, and whether it is there.
fs::path dataDir();
bool haveAssets();
std::string assetPath(const std::string& name);
// A fresh scratch folder (removed at the end of the test process), named
// after name, holding the given files (name, contents) when there are any.
using Files = std::vector<std::pair<std::string, Bytes>>;
fs::path scratch(const std::string& name, const Files& files = {});
// A scratch copy of the asset set, which a test may break.
fs::path dataCopy();

// How a started program ended: its exit code (128 + the signal when killed,
// -1 when it could not be started) and its peak resident memory.
using support::Ended;
// Starts program with args in folder and waits for it to end. Its
// environment is ours without our BORVIK_ settings and without the names env
// sets, then env. Standard output goes to stdoutPath and standard error to
// stderrPath when they are given (the same path for both takes both).
Ended spawnAndWait(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder,
                   const Env& env, const fs::path& stdoutPath = {}, const fs::path& stderrPath = {});

// Runs bin/<program> headless in folder with the input script and settings
// (the test process's own BORVIK_ settings are not passed on), its outputs
// in a fresh scratch folder.
Result runProgram(const std::string& program, const fs::path& folder, const std::string& script, const Env& env = {},
                  const std::vector<std::string>& args = {});
// Runs bin/game headless in the generated asset set.
Result runGame(const std::string& script, const Env& env = {});

// A run's output folder r.out read into r: trace.jsonl, final.txt and final.attr.
void readOutputs(Result& r);

}  // namespace headless
