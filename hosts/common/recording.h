// SPDX-License-Identifier: GPL-2.0-or-later
// The recording of a run's keys (BORVIK_RECORD), written as the run goes and closed with its end line, also on a signal.
//
// Each key is appended (and handed to the system) once it is settled, so a
// run that is killed keeps the keys it had. The last line tells how the run
// ended: "# end <ms> <how>", <ms> the virtual milliseconds, <how> one of
// quit, close, exit <code>, signal <NAME>; a recording without it ended
// uncleanly. While a recording is written, SIGTERM, SIGINT and SIGHUP end the
// run cleanly: the host ends it (signalled), the recording is closed, and the
// process then ends by that signal.
#pragma once

#include <string>

namespace hosts::recording {

// Opens the recording BORVIK_RECORD names (nothing when none) and writes its
// head. False, after one line on stderr, when the file cannot be made.
bool start();
// Appends the keys settled since the last call. A failed write (a full
// disk) is said once on stderr, and the run's exit code then says so too.
void keep();
// A rewind or a loaded state restarts the run: its keys begin again.
void restart();
// The signal that asked the run to end, 0 when none; the host then ends the
// run with platform::host::endRun(128 + signal).
int signalled();
// The keys still down and the end line, then the file closed. how is the
// window's "quit" or "close", or empty for the program's own end (exit
// <code>); a signal's end says itself. False when the recording could not
// be written whole (said on stderr).
bool finish(int exitCode, const std::string& how = {});
// After the run: a run that a signal ended ends the process by that signal.
void endBySignalIfAsked();

}  // namespace hosts::recording
