// SPDX-License-Identifier: GPL-2.0-or-later
// States: a run saved as the keys that made it, and a run taken to a saved state by replaying them.
//
// A state file is an input script with a head of comments, so it also plays
// as BORVIK_INPUT:
//
//   # Borvik 2 state
//   # program game
//   # time 61234                     virtual milliseconds since the start
//   # started at 21:43:17.000        the time of day the run began at
//   # file kel13.kel 64768 9f2c...   each data file the run opened: size, FNV-1a 64
//   <the keys of the run up to that time, as a recording writes them>
//   # closed 214 5be0...              the count of keys, FNV-1a 64 of all the text above
//
// Loading one restarts the program and replays its keys at full speed up to
// its time, where the host joins. It is refused when its closing line is
// missing or does not match (a torn or edited file), when it names another
// program, a file outside the data folder or one that differs there, or when
// its time is not bounded by its keys (kStateIdleMaxMs after the last one).
#include "session/state.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/file_io.h"
#include "platform/run.h"
#include "session/recording.h"
#include "session/run.h"

namespace session {
namespace {

using platform::kTapLengthMs;
using platform::kTimerInputClockHz;
namespace fileio = platform::fileio;

constexpr const char* kStateHead = "# Borvik 2 state";
constexpr const char* kClosingPrefix = "# closed ";
// What a state may hold: times bounded, so that no state's catch-up runs away.
constexpr uint64_t kStateMaxTimeMs = 24ull * 3600 * 1000;  // a day of virtual time
constexpr uint64_t kStateIdleMaxMs = 3600ull * 1000;       // from the last key's release to the state's time
constexpr size_t kStateMaxFiles = 256;
constexpr size_t kStateMaxNameBytes = 255;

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
  std::string keys;  // the text before the closing line: an input script
};

// FNV-1a 64 of a text.
uint64_t hashOf(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : text) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
  return hash;
}

// A whole number of at most maxValue, digits only (no sign, no blank, nothing after).
bool strictNumber(std::string_view text, uint64_t maxValue, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = uint64_t(c - '0');
    if (value > (maxValue - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// Sixteen hexadecimal digits.
bool strictHash(std::string_view text, uint64_t& value) {
  if (text.size() != 16) return false;
  value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    value = value << 4 | uint64_t(digit);
  }
  return true;
}

// The words of a line, split at single spaces (a state's head is written so).
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const size_t space = line.find(' ');
    words.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return words;
}

// A data file's name as a state may hold it: a plain name of the current
// folder (no folder, no "..", no control character), as the DOS layer opens.
bool isPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > kStateMaxNameBytes || name == "." || name.find("..") != std::string_view::npos)
    return false;
  for (char c : name)
    if (c == '/' || c == '\\' || uint8_t(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// The closing line of a state's text, split from the text before it; false
// when the last line is no closing line.
bool splitClosing(std::string_view text, std::string_view& before, std::string_view& closing) {
  if (text.empty() || text.back() != '\n') return false;
  const std::string_view body = text.substr(0, text.size() - 1);
  const size_t lineStart = body.rfind('\n') == std::string_view::npos ? 0 : body.rfind('\n') + 1;
  closing = body.substr(lineStart);
  before = text.substr(0, lineStart);
  return closing.rfind(kClosingPrefix, 0) == 0;
}

// A state's text checked whole: its closing line and hash, its head, its
// keys, and its time against them; false, with what is wrong, when it fails.
bool readState(std::string_view text, State& state, uint64_t& keyCount, std::string& why) {
  std::string_view before, closing;
  if (text.substr(0, std::string_view(kStateHead).size() + 1) != std::string(kStateHead) + "\n") {
    why = "not a state file";
    return false;
  }
  if (!splitClosing(text, before, closing)) {
    why = "a state cut short (no closing line)";
    return false;
  }
  const std::vector<std::string_view> end = wordsOf(closing.substr(std::string_view(kClosingPrefix).size()));
  uint64_t hash = 0;
  if (end.size() != 2 || !strictNumber(end[0], UINT32_MAX, keyCount) || !strictHash(end[1], hash)) {
    why = "a state whose closing line is damaged";
    return false;
  }
  if (hash != hashOf(before)) {
    why = "a damaged state (its text does not match its closing line)";
    return false;
  }
  bool haveTime = false;
  size_t at = 0;
  while (at < before.size()) {
    size_t lineEnd = before.find('\n', at);
    const std::string_view line = before.substr(at, lineEnd - at);
    at = lineEnd + 1;
    if (line.rfind("# ", 0) != 0) break;  // the keys begin
    const std::vector<std::string_view> words = wordsOf(line.substr(2));
    if (words.empty()) continue;
    if (words[0] == "program") {
      if (words.size() != 2 || !state.program.empty()) {
        why = "a state with a damaged program line";
        return false;
      }
      state.program = std::string(words[1]);
    } else if (words[0] == "time") {
      if (words.size() != 2 || haveTime || !strictNumber(words[1], kStateMaxTimeMs, state.timeMs)) {
        why = "a state whose time is not a whole number of milliseconds up to " + std::to_string(kStateMaxTimeMs);
        return false;
      }
      haveTime = true;
    } else if (words[0] == "file") {
      FileId id;
      if (words.size() != 4 || !strictNumber(words[2], fileio::kDataFileMaxBytes, id.bytes) ||
          !strictHash(words[3], id.hash)) {
        why = "a file line without its name, size and hash";
        return false;
      }
      if (!isPlainFileName(words[1])) {
        why = "a state naming a file outside the data folder (" + parse::shown(words[1]) + ")";
        return false;
      }
      if (state.files.size() == kStateMaxFiles) {
        why = "a state naming more than " + std::to_string(kStateMaxFiles) + " files";
        return false;
      }
      id.name = std::string(words[1]);
      state.files.push_back(id);
    }
  }
  if (state.program.empty() || !haveTime) {
    why = "a state without its program or time";
    return false;
  }
  state.keys = std::string(before);
  return true;
}

// The keys of a read state, checked against its closing line's count and its
// time: every key before the time, and the time at most kStateIdleMaxMs after
// the last key's release, so that no state runs its catch-up past its keys.
bool keysOf(const State& state, std::vector<parse::ScriptKey>& script, uint64_t keyCount, std::string& why) {
  try {
    script = parse::inputScript(state.keys, "state");
  } catch (const parse::Error& e) {
    why = e.message;
    return false;
  }
  if (script.size() != keyCount) {
    why = "a damaged state (it holds " + std::to_string(script.size()) + " keys, its closing line says " +
          std::to_string(keyCount) + ")";
    return false;
  }
  uint64_t lastUpMs = 0;
  for (const parse::ScriptKey& k : script) {
    if (k.atMs > state.timeMs) {
      why = "a state with a key after its time";
      return false;
    }
    lastUpMs = std::max(lastUpMs, k.atMs + (k.hold ? k.holdMs : kTapLengthMs));
  }
  if (state.timeMs > lastUpMs + kStateIdleMaxMs) {
    why = "a state whose time lies more than " + std::to_string(kStateIdleMaxMs / 60000) +
          " minutes after its last key";
    return false;
  }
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

bool stateToRunTo(std::string_view text, std::vector<parse::ScriptKey>& script, uint64_t& clock, bool& startSaid,
                  uint32_t& startMsOfDay, std::string& why) {
  State state;
  uint64_t keyCount = 0;
  if (!readState(text, state, keyCount, why)) return false;
  why = refusal(state);
  if (!why.empty()) return false;
  if (!keysOf(state, script, keyCount, why)) return false;
  clock = platform::host::clocksAtMs(state.timeMs);
  try {
    startSaid = parse::scriptTimeOfDay(text, "state", startMsOfDay);
  } catch (const parse::Error&) {
    why = "a state whose time of day at its start is not HH:MM:SS or HH:MM:SS.mmm";
    return false;
  }
  return true;
}

std::string stateOfRun() {
  // The next whole millisecond: a host saves at a pacing point, and nothing
  // happens between the time reached and that point.
  const uint64_t ms = (platform::host::now() * 1000 + kTimerInputClockHz - 1) / kTimerInputClockHz;
  std::string out = std::string(kStateHead) + "\n# program " + gProgram + "\n# time " + std::to_string(ms) + "\n" +
                    recording::startedAtLine();
  for (const std::string& name : platform::machine::openedFiles()) {
    FileId id;
    if (!identify(name, id)) continue;
    char line[512];
    std::snprintf(line, sizeof line, "# file %s %" PRIu64 " %016" PRIx64 "\n", name.c_str(), id.bytes, id.hash);
    out += line;
  }
  out += recording::upTo(platform::host::now());
  // The closing line: the count of keys and the hash of everything above it.
  size_t keys = 0;
  try {
    keys = parse::inputScript(out, "state").size();
  } catch (const parse::Error&) {
  }
  char closing[96];
  std::snprintf(closing, sizeof closing, "%s%zu %016" PRIx64 "\n", kClosingPrefix, keys, hashOf(out));
  return out + closing;
}

bool checkState(std::string_view text, std::string& program, std::string& why) {
  State state;
  uint64_t keyCount = 0;
  std::vector<parse::ScriptKey> script;
  if (!readState(text, state, keyCount, why) || !keysOf(state, script, keyCount, why)) return false;
  program = state.program;
  return true;
}

std::string loadState(std::string_view text) {
  std::vector<parse::ScriptKey> script;
  uint64_t targetClock = 0;
  std::string why;
  bool startSaid = false;
  uint32_t startMsOfDay = 0;
  if (!stateToRunTo(text, script, targetClock, startSaid, startMsOfDay, why)) return why;
  restartAtTimeOfDay(startSaid, startMsOfDay);
  platform::machine::restartWith(targetClock, std::move(script));
}

}  // namespace session
