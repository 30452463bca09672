// SPDX-License-Identifier: GPL-2.0-or-later
// Runs test bodies as headless programs and reads back what they left behind.
#include "tests/platform/harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "headless_run.h"
#include "on_pc.h"
#include "platform/pc.h"
#include "tools/support/files.h"
#include "tools/support/trace.h"

// Runs a callable inside the test process as if it were a program, then gathers its exit code,
// output text and result files into one Run. The process environment carries the settings in, so
// it is wiped of BORVIK_ names before and after each run. Standard output and error go to files
// during the run and are read back only once both streams are restored. The trace helpers then
// work on the collected text, line by line.
extern char** environ;

namespace platform::testing {
namespace {

// Names are gathered first because unsetenv changes the environ array being walked. An entry
// "BORVIK_OUT=/x" yields "BORVIK_OUT".
void clearBorvikEnvironment() {
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("BORVIK_", 0) == 0) names.push_back(entry.substr(0, entry.find('=')));
  }
  for (const std::string& n : names) unsetenv(n.c_str());
}

// Sends a standard stream into a file for the life of the object.
struct Capture {
  int fd, saved;
  std::string path;
  Capture(int which, std::string file) : fd(which), path(std::move(file)) {
    // Text still buffered belongs to the old destination, so it must leave before the descriptor
    // is switched.
    std::fflush(nullptr);
    saved = dup(fd);
    const int f = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(f, fd);
    close(f);
  }
  ~Capture() {
    // Pushes the body's buffered output into the file before the saved descriptor takes its place
    // again.
    std::fflush(nullptr);
    dup2(saved, fd);
    close(saved);
  }
};

}  // namespace

std::string readFile(const std::string& path) { return support::readText(path); }

Run runProgram(const std::function<void()>& body, const std::map<std::string, std::string>& settings,
               const std::string& script, const std::vector<std::string>& args) {
  const std::string dir = headless::scratch("platform").string();
  clearBorvikEnvironment();
  setenv("BORVIK_HOST", "headless", 1);
  setenv("BORVIK_OUT", (dir + "/out").c_str(), 1);
  if (!script.empty()) {
    std::ofstream(dir + "/input.txt") << script;
    setenv("BORVIK_INPUT", (dir + "/input.txt").c_str(), 1);
  }
  // Applied last, so a caller's setting replaces a default of the same name set above.
  for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);

  Run r;
  {
    // The one in-process runner, from the current folder, with the settings set above.
    Capture out(1, dir + "/stdout.txt");
    Capture err(2, dir + "/stderr.txt");
    r.code = headless::runInProcess(std::filesystem::current_path(), "test", args, {}, body);
  }
  clearBorvikEnvironment();
  // Failures inside the body were reported into the captured output: show them.
  if (::testing::Test::HasFailure()) std::fputs(readFile(dir + "/stdout.txt").c_str(), stdout);
  r.out = dir + "/out";
  r.trace = readFile(r.out + "/trace.jsonl");
  r.stdoutText = readFile(dir + "/stdout.txt");
  r.stderrText = readFile(dir + "/stderr.txt");
  r.finalTxt = readFile(r.out + "/final.txt");
  r.finalAttr = readFile(r.out + "/final.attr");
  return r;
}

std::vector<std::string> events(const std::string& trace, const std::string& ev) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    // Lines that do not parse are dropped; matches keep their order.
    const std::optional<support::TraceEvent> e = support::parseTraceLine(line);
    if (e && e->ev == ev) out.push_back(line);
  }
  return out;
}

double timeOf(const std::string& traceLine) {
  const std::optional<support::TraceEvent> e = support::parseTraceLine(traceLine);
  // A line that does not parse gives -1.
  return e ? e->t : -1;
}

}  // namespace platform::testing
