// SPDX-License-Identifier: GPL-2.0-or-later
// States: a run saved as the keys that made it, and a run taken to a saved state by replaying them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/parsers.h"

namespace session {

// The run up to now as a state file's text: the program's name, the virtual
// time, the data files it opened (size and hash) and the keys so far.
std::string stateOfRun();
// Whether a state's text is whole and sound (its closing line, its head, its
// keys and its time), without the data files it names: its program, or false
// with what is wrong in a few words.
bool checkState(std::string_view text, std::string& program, std::string& why);
// Goes to a saved state as platform::host::rewindTo goes back (its keys
// replayed to its time). Called from a host's advance. Returns only when the
// text is no state of this program and data set, with what is wrong, in a few words.
std::string loadState(std::string_view text);

// For session::run: the program whose states these are, and the keys and the
// clock a state's text runs to, and the time of day its run began at when it
// says (startSaid); false, with why, when it is not one of this program and
// data set or its start is not a time of day.
void setStateProgram(const char* programName);
bool stateToRunTo(std::string_view text, std::vector<parse::ScriptKey>& script, uint64_t& clock, bool& startSaid,
                  uint32_t& startMsOfDay, std::string& why);

}  // namespace session
