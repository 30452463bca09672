// SPDX-License-Identifier: GPL-2.0-or-later
// Test support: scratch folders and in-process runs on the virtual PC, with the outputs read back.
#include "tests/screen/pc_harness.h"

#include <filesystem>
#include <optional>
#include <sstream>

#include "assets/assets.h"
#include "on_pc.h"
#include "screen/screen.h"
#include "tools/support/files.h"
#include "tools/support/trace.h"

namespace harness {

namespace fs = std::filesystem;

namespace {

// The records of the screen library as a program finds them at its start.
void startRecords() {
  // Runs share one test process, so what an earlier run left in these records would carry into the
  // next; onPc calls this before starting the program.
  screen::resetRecords();
  assets::setFileFailures(assets::FileFailures::Ignore);
}

}  // namespace

std::string scratch(const std::vector<std::pair<std::string, Bytes>>& files) {
  const fs::path dir = headless::scratch("screen-test");
  fs::create_directories(dir / "out");
  for (const auto& [name, bytes] : files) writeFile((dir / name).string(), bytes);
  return dir.string();
}

std::string Run::firstLine() const {
  constexpr size_t kColumns = 80;
  std::istringstream lines(finalText);
  std::string joined;
  for (std::string line; std::getline(lines, line);) {
    joined += line;
    // getline drops the newline, so a line of exactly 80 bytes counts as wrapped and a shorter one
    // ends the result: lines of 80, 80 and 15 bytes give 175.
    if (line.size() < kColumns) break;
  }
  return joined;
}

std::vector<double> Run::times(const std::string& ev) const {
  std::vector<double> out;
  // A line that does not parse as an event is passed over.
  for (const std::string& line : traceLines)
    if (const std::optional<support::TraceEvent> e = support::parseTraceLine(line); e && e->ev == ev)
      out.push_back(e->t);
  return out;
}

Run onPc(const std::string& dir, std::function<void()> program, const Env& env) {
  Env all{{"BORVIK_HOST", "headless"}, {"BORVIK_OUT", "out"}};
  // The caller's settings follow the defaults and runInProcess sets them in order, so the last
  // value for a name wins. The outputs are still read from dir/out, so a caller must leave
  // BORVIK_OUT alone.
  all.insert(all.end(), env.begin(), env.end());
  startRecords();
  Run r;
  r.exitCode = headless::runInProcess(dir, "screen-test", {}, all, std::move(program));
  r.finalText = support::readText(dir + "/out/final.txt");
  std::istringstream trace(support::readText(dir + "/out/trace.jsonl"));
  for (std::string line; std::getline(trace, line);) r.traceLines.push_back(line);
  return r;
}

void writeFile(const std::string& path, const Bytes& bytes) { support::writeBytes(path, bytes); }

Bytes readFile(const std::string& path) { return support::readBytes(path); }

}  // namespace harness
