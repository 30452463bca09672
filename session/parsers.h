// SPDX-License-Identifier: GPL-2.0-or-later
// Parsers of the settings (environment variables) and of input scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/run.h"
#include "session/settings.h"

namespace session::parse {

// A malformed setting or input-script line: one line that says what and where.
struct Error {
  std::string message;
};

// One line of an input script: a tap (held kTapLengthMs) or a hold of a key.
using ScriptKey = platform::machine::ScriptKey;

// A value as it may stand in a one-line message: control characters as \xNN.
std::string shown(std::string_view value);

// Parses an input script; fileName names it in error messages ("<file>:<line>: ...").
std::vector<ScriptKey> inputScript(std::string_view text, std::string_view fileName);

// How a recorded session ended, from its recording's last line
// "# end <ms> <how>" (how: quit, close, exit <code> or signal <NAME>), which
// readers of the keys skip as a comment. A script without it (written by
// hand, or a recording whose session ended uncleanly) has none.
struct ScriptEnd {
  bool known = false;
  uint64_t atMs = 0;
  std::string how;     // "quit", "close", "exit" or "signal"
  int exitCode = 0;    // of "exit <code>"
  std::string signal;  // of "signal <NAME>"
  // The session was ended from outside the program (the quit key, the window
  // closed, a signal): a replay ends at that moment, as the session did. A
  // program that ended by itself ends its replay by itself.
  bool endsFromOutside() const { return known && how != "exit"; }
};
ScriptEnd scriptEnd(std::string_view text);

// The time of day a recorded run began at, from its recording's head line
// "# started at HH:MM:SS.mmm" (which readers of the keys skip as a comment);
// false when the script has none (written by hand, or recorded before runs
// said it). A malformed one is an Error naming its line.
bool scriptTimeOfDay(std::string_view text, std::string_view fileName, uint32_t& msOfDay);

// Parses the settings from NAME=value pairs (only the BORVIK_ ones are looked at).
Settings settings(const std::vector<std::pair<std::string, std::string>>& environment);

// The settings of the process environment.
Settings settingsFromEnvironment();

}  // namespace session::parse
