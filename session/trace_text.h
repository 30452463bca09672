// SPDX-License-Identifier: GPL-2.0-or-later
// The trace's lines: the JSON text of each event the machine traces, and the hosts' way to have the lines of a run.
#pragma once

#include <string>
#include <string_view>

#include "platform/host.h"

namespace session::trace {

// The line of one event (one JSON object, without its line end), appended to out.
void appendLine(const platform::trace::Event& event, std::string& out);
std::string lineOf(const platform::trace::Event& event);

// The lines of the run's events go to sink from now until the run ends (as
// host::traceTo says, on the trace's own thread with onItsOwnThread);
// linesTo(nullptr) ends them, once every line so far is given to the sink.
void linesTo(void (*sink)(std::string_view line), bool onItsOwnThread = false);

}  // namespace session::trace
