// SPDX-License-Identifier: GPL-2.0-or-later
// The seams of the spawner that each system fills in its own file (spawn.cpp, spawn_windows.cpp), for what the two share (spawn_common.cpp).
#pragma once

#include <cstdio>
#include <string>

namespace support::spawn_system {

// A pipe from a command line run through the system's shell, reading what it
// writes to its standard output as bytes; null when no shell could be started.
std::FILE* openShellPipe(const std::string& command);
// Closes that pipe and returns the command's exit code: 128 + the signal when
// a signal ended it, -1 when it could not be waited for.
int closeShellPipe(std::FILE* pipe);

}  // namespace support::spawn_system
