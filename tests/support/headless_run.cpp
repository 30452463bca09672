// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for whole runs: scratch folders, headless runs of the programs, a reader of their traces.
#include "headless_run.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/file_io.h"
#include "tools/support/system.h"

namespace headless {

namespace {

// Scratch folders of this process, removed when it ends. Kept on the heap and
// made on first use, so they are there for any static object's run and
// outlive the static objects the exit destroys.
std::vector<fs::path>& scratches() {
  // The initialiser runs once, on the first call, so the exit handler is registered once however
  // many folders are made later.
  static std::vector<fs::path>* made = [] {
    auto* list = new std::vector<fs::path>;
    // The atexit call takes a plain function, so the lambda captures nothing and finds the list by
    // calling scratches() again, which by then returns the finished list. Errors are ignored so
    // that one folder that cannot be removed does not keep the rest.
    std::atexit([] {
      std::error_code ignored;
      for (const fs::path& p : scratches()) fs::remove_all(p, ignored);
    });
    return list;
  }();
  return *made;
}

}  // namespace

std::vector<const Event*> Result::events(const std::string& ev) const { return support::eventsOf(trace, ev); }

std::vector<std::string> Result::opened() const {
  std::vector<std::string> names;
  for (const Event* e : events("open")) names.push_back((*e)["name"]);
  return names;
}

int Result::attrAt(int column, int row) const {
  if (row < 1 || row > int(finalAttr.size())) return -1;
  // Each cell is two hexadecimal digits: column 3 starts at character 4, and "1F" there gives 31.
  // Only the row is checked above; a column below 1 or past the line's end makes substr or stoi
  // throw.
  return std::stoi(finalAttr[row - 1].substr(size_t(column - 1) * 2, 2), nullptr, 16);
}

std::vector<std::string> Result::finalLines() const {
  std::vector<std::string> lines;
  std::stringstream s(finalText);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

std::string Result::firstLine() const {
  constexpr size_t kColumns = 80;
  std::string joined;
  for (const std::string& line : finalLines()) {
    joined += line;
    // Length alone tells a wrapped line: lines of 80, 80 and 12 bytes come back as one of 172, and
    // the first shorter line ends the loop.
    if (line.size() < kColumns) break;
  }
  return joined;
}

// Parses traceText again instead of using trace, because an Event no longer holds its line as
// written. Lines that do not parse are left out.
std::vector<std::string> Result::eventLines(const std::string& ev) const {
  std::vector<std::string> lines;
  std::istringstream in(traceText);
  for (std::string line; std::getline(in, line);)
    if (const std::optional<Event> e = support::parseTraceLine(line); e && e->ev == ev) lines.push_back(line);
  return lines;
}

std::vector<double> Result::times(const std::string& ev) const {
  std::vector<double> out;
  for (const Event* e : events(ev)) out.push_back(e->t);
  return out;
}

std::vector<double> Result::modeTimes(int mode) const {
  std::vector<double> out;
  for (const Event* e : events("mode"))
    if ((*e)["mode"] == std::to_string(mode)) out.push_back(e->t);
  return out;
}

// Cuts the joined text, not the single events, so a line written in pieces comes back whole: "ab"
// then "c\nd" gives "abc" and "d".
std::vector<std::string> Result::textLines() const {
  std::vector<std::string> out;
  std::string current;
  for (const char c : text()) {
    if (c == '\n') {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // Keeps a last line without a line feed; text that ends in one gets no extra empty line.
  if (!current.empty()) out.push_back(current);
  return out;
}

std::string Result::text() const {
  std::string all;
  for (const Event& e : trace)
    if (e.ev == "text") all += e["s"];
  return all;
}

int Result::lastMode() const {
  int mode = 0;
  for (const Event& e : trace)
    if (e.ev == "mode") mode = std::stoi(e["mode"]);
  return mode;
}

// The -1 cannot be mistaken for a time, since the trace reader refuses a negative t.
double Result::firstOpen(const std::string& name) const {
  for (const Event& e : trace)
    if (e.ev == "open" && e["name"] == name) return e.t;
  return -1;
}

double Result::lastOpen(const std::string& name) const {
  double t = -1;
  for (const Event& e : trace)
    if (e.ev == "open" && e["name"] == name) t = e.t;
  return t;
}

// Looks in each event by itself, so a string written in two pieces is not found here, though
// text() holds it.
double Result::textAt(const std::string& s) const {
  for (const Event& e : trace)
    if (e.ev == "text" && e["s"].find(s) != std::string::npos) return e.t;
  return -1;
}

double timeOf(const std::string& traceLine) {
  const std::optional<Event> e = support::parseTraceLine(traceLine);
  return e ? e->t : -1;
}

fs::path dataDir() { return BORVIK_DATA_DIR; }

bool haveAssets() { return fs::exists(dataDir() / "kel13.kel") && fs::exists(dataDir() / "h1.rvd"); }

std::string assetPath(const std::string& name) { return (dataDir() / name).string(); }

fs::path scratch(const std::string& name, const Files& files) {
  int error = 0;
  const fs::path made = support::newPrivateFolder(support::tempFolder(), "borvik-" + name + "-", error);
  // Ends the test process at once: with an empty path, the files below would land in the working
  // folder.
  if (made.empty()) std::abort();
  scratches().push_back(made);
  for (const auto& [file, bytes] : files)
    if (!writeBytes(made / file, bytes)) std::abort();
  return made;
}

fs::path dataCopy() {
  const fs::path copy = scratch("data");
  // Takes the top level only; subfolders are skipped. A failed copy throws.
  for (const auto& entry : fs::directory_iterator(dataDir()))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), copy / entry.path().filename());
  return copy;
}

void readOutputs(Result& r) {
  const fs::path out = r.out;
  // Through the bounded reader: a device in the place of the trace (a test's full disk) reads as nothing.
  r.traceText = readText(out / "trace.jsonl");
  r.trace = support::parseTrace(r.traceText);
  std::error_code ignored;
  // When the size cannot be read, this is the largest uintmax_t, not 0.
  r.traceBytes = fs::file_size(out / "trace.jsonl", ignored);
  r.finalText = readText(out / "final.txt");
  const std::string attr = readText(out / "final.attr");
  // Rows are appended, so r must come in with an empty finalAttr; a second read into it would
  // double them.
  for (platform::fileio::TextLines lines(attr); lines.next();) r.finalAttr.emplace_back(lines.line());
}

Ended spawnAndWait(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder,
                   const Env& env, const fs::path& stdoutPath, const fs::path& stderrPath) {
  support::Launch launch;
  launch.program = program;
  launch.args = args;
  launch.folder = folder;
  launch.env = env;
  launch.dropBorvikSettings = true;
  launch.stdoutPath = stdoutPath;
  launch.stderrPath = stderrPath;
  return support::run(launch);
}

Result runProgram(const std::string& program, const fs::path& folder, const std::string& script, const Env& env,
                  const std::vector<std::string>& args) {
  Result r;
  const fs::path dir = scratch("run");
  r.out = (dir / "out").string();
  // The temporary stream closes at the end of this statement, so the script is written out before
  // the program starts.
  std::ofstream(dir / "input.txt") << script;
  Env settings{{"BORVIK_HOST", "headless"}, {"BORVIK_OUT", r.out}, {"BORVIK_INPUT", (dir / "input.txt").string()}};
  // r.out does not follow a BORVIK_OUT in env, so outputs are still looked for in this run's own
  // folder.
  settings.insert(settings.end(), env.begin(), env.end());
  const Ended ended = spawnAndWait(fs::path(BORVIK_BIN_DIR) / program, args, folder, settings, dir / "stdout.txt",
                                   dir / "stdout.txt");
  r.wallSeconds = ended.wallSeconds;
  r.exitCode = ended.exitCode;
  r.peakRssKb = ended.peakRssKb;
  r.stdoutText = readText(dir / "stdout.txt");
  readOutputs(r);
  return r;
}

// Works in the shared asset set itself, not a copy; a test that changes the data needs runProgram
// with dataCopy().
Result runGame(const std::string& script, const Env& env) { return runProgram("game", dataDir(), script, env); }

}  // namespace headless
