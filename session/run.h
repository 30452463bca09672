// SPDX-License-Identifier: GPL-2.0-or-later
// A session: a program run on the virtual PC from its settings, its input script or state, on the host they name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace session {

// Runs programMain on the virtual PC: reads the settings (a malformed one is a
// one-line error and exit code 2) and the input script or the state to run
// to, builds the machine, starts the host, runs the program (again from its
// start after a rewind or a loaded state), and returns its exit code (also
// after exitProgram, a run-time error, Ctrl-Break, a closed window or the
// headless time-out). Programs start through their hosts
// (hosts/window/window.h, hosts/headless/headless.h).
int run(int argc, char** argv, const char* programName, void (*programMain)(), const platform::host::Hosts& hosts);

// How the session that the input script recorded ended ("quit", "close",
// "signal <NAME>"), once this run has stopped at that moment; empty otherwise.
// A recording of a replay then ends as the replayed session did, not as a
// time-out.
const std::string& replayedEnding();

// A state loaded during the run (loadState) restarts it at the time of day the
// state's run began at (12:00:00 when it does not say), unless BORVIK_TIME was given.
void restartAtTimeOfDay(bool recorded, uint32_t msOfDay);

// run() on a given host that paces virtual time as a window does (for tests of the pacing).
int runOnWindowHost(int argc, char** argv, const char* programName, void (*programMain)(),
                    const platform::host::Host& h);

}  // namespace session
