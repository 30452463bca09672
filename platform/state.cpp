// SPDX-License-Identifier: GPL-2.0-or-later
// States: a run saved as the keys that made it, and a run taken to a saved state by replaying them.
//
// A state file is an input script with a head of comments, so it also plays
// as BORVIK_INPUT:
//
//   # Borvik 2 state
//   # program game
//   # time 61234                     virtual milliseconds since the start
//   # file kel13.kel 64768 9f2c...   each data file the run opened: size, FNV-1a 64
//   <the keys of the run up to that time, as a recording writes them>
//
// Loading one restarts the program and replays its keys at full speed up to
// its time, where the host joins; it is refused when it names another program
// or when one of its files differs in the current folder.
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/file_io.h"
#include "platform/internal.h"

namespace platform {
namespace {

constexpr const char* kStateHead = "# Borvik 2 state";

std::string gProgram;  // the running program's name

struct FileId {
  std::string name;
  uint64_t bytes = 0;
  uint64_t hash = 0;
  bool operator==(const FileId&) const = default;
};

// Size and FNV-1a 64 of a regular file of the current folder; false when it cannot be read.
bool identify(const std::string& name, FileId& id) {
  fileio::Opened file = fileio::openRegular(name);
  if (!file) return false;
  id = {name, 0, 14695981039346656037ull};
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(file.descriptor, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) id.hash = (id.hash ^ uint8_t(buffer[i])) * 1099511628211ull;
    id.bytes += uint64_t(n);
    if (id.bytes > fileio::kDataFileMaxBytes) {
      ok = false;
      break;
    }
  }
  ::close(file.descriptor);
  return ok;
}

struct State {
  std::string program;
  uint64_t timeMs = 0;
  std::vector<FileId> files;
  std::string keys;  // the whole text: an input script
};

// The head of a state file; false, with what is wrong, when it has none.
bool readState(std::string_view text, State& state, std::string& why) {
  std::istringstream in{std::string(text)};
  std::string line;
  if (!std::getline(in, line) || line != kStateHead) {
    why = "not a state file";
    return false;
  }
  bool haveTime = false;
  while (std::getline(in, line) && line.rfind("# ", 0) == 0) {
    std::istringstream words(line.substr(2));
    std::string word;
    words >> word;
    if (word == "program") {
      words >> state.program;
    } else if (word == "time") {
      haveTime = bool(words >> state.timeMs);
    } else if (word == "file") {
      FileId id;
      if (!(words >> id.name >> id.bytes >> std::hex >> id.hash)) {
        why = "a file line without its name, size and hash";
        return false;
      }
      state.files.push_back(id);
    }
  }
  if (state.program.empty() || !haveTime) {
    why = "a state without its program or time";
    return false;
  }
  state.keys = std::string(text);
  return true;
}

// Why the state is not one of this program and data set; empty when it is.
std::string refusal(const State& state) {
  if (state.program != gProgram) return "a state of " + state.program + ", not of " + gProgram;
  for (const FileId& saved : state.files) {
    FileId here;
    if (!identify(saved.name, here)) return "a state of another data set (" + saved.name + " is missing)";
    if (!(here == saved)) return "a state of another data set (" + saved.name + " differs)";
  }
  return {};
}

}  // namespace

void setStateProgram(const char* programName) { gProgram = programName; }

bool stateToRunTo(std::string_view text, std::vector<parse::ScriptKey>& script, uint64_t& clock, std::string& why) {
  State state;
  if (!readState(text, state, why)) return false;
  why = refusal(state);
  if (!why.empty()) return false;
  try {
    script = parse::inputScript(state.keys, "state");
  } catch (const parse::Error& e) {
    why = e.message;
    return false;
  }
  clock = clock::clocksAtMs(state.timeMs);
  return true;
}

namespace host {

std::string stateOfRun() {
  // The next whole millisecond: a host saves at a pacing point, and nothing
  // happens between the time reached and that point.
  const uint64_t ms = (clock::now() * 1000 + kTimerInputClockHz - 1) / kTimerInputClockHz;
  std::string out = std::string(kStateHead) + "\n# program " + gProgram + "\n# time " + std::to_string(ms) + "\n";
  for (const std::string& name : dos::openedFiles()) {
    FileId id;
    if (!identify(name, id)) continue;
    char line[512];
    std::snprintf(line, sizeof line, "# file %s %" PRIu64 " %016" PRIx64 "\n", name.c_str(), id.bytes, id.hash);
    out += line;
  }
  return out + keyboard::recording(clock::now());
}

std::string loadState(std::string_view text) {
  ProgramRestart restart;
  std::string why;
  if (!stateToRunTo(text, restart.script, restart.targetClock, why)) return why;
  restart.withScript = true;
  throw restart;
}

}  // namespace host
}  // namespace platform
