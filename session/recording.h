// SPDX-License-Identifier: GPL-2.0-or-later
// The text of a recording (BORVIK_RECORD): the keys the machine received, as an input script.
//
// A recording plays as BORVIK_INPUT: a comment head, then a line a key,
// "<ms> <key>" for a tap and "<ms> hold <key> <ms>" for a longer press, in
// the order the keys went down. The hosts write it as the run goes
// (hosts/common/recording.h); a rewind replays it, a state holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::machine {
struct ScriptKey;
}

namespace session::recording {

// The comment line of a recording's (and a state's) head that gives the time
// of day its run began at ("# started at HH:MM:SS.mmm"), which a replay
// begins at too unless BORVIK_TIME says otherwise (parse::scriptTimeOfDay).
inline constexpr const char* kTimeOfDayComment = "# started at";
// That line for this run.
std::string startedAtLine();
// The head: its line of comment and the time of day of this run's start.
std::string head();
// The head and the keys pressed up to endClock, a key still down then held
// past it (to the next whole millisecond).
std::string upTo(uint64_t endClock);
// The same keys as the script that text reads as (parse::inputScript), made
// straight from the keys received: what a rewind replays.
std::vector<platform::machine::ScriptKey> keysUpTo(uint64_t endClock);
// The lines of the keys settled since the first `settled` keys (a key is
// settled once it is up and every key pressed before it is too), with
// `settled` moved on; and at the end the lines of the keys from `settled`
// on, those still down held to the next whole millisecond. A restart
// (rewind, state) begins the keys again from none.
std::string settledKeys(size_t& settled);
std::string unsettledKeys(size_t settled);

}  // namespace session::recording
