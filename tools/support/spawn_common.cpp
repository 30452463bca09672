// SPDX-License-Identifier: GPL-2.0-or-later
// What starting a program does alike on every system: a run timed from its start to its end, and the output of a shell command.
#include <chrono>
#include <cstdio>

#include "tools/support/spawn.h"
#include "tools/support/spawn_system.h"

namespace support {

Ended run(const Launch& launch) {
  const auto started = std::chrono::steady_clock::now();
  int error = 0;
  const pid_t pid = start(launch, error);
  if (pid < 0) {
    Ended failed;
    failed.error = error;
    return failed;
  }
  Ended ended = waitFor(pid);
  ended.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return ended;
}

std::string shellOutput(const std::string& command, int* exitCode) {
  std::string out;
  std::FILE* pipe = spawn_system::openShellPipe(command);
  if (pipe == nullptr) {
    if (exitCode) *exitCode = -1;
    return out;
  }
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int code = spawn_system::closeShellPipe(pipe);
  if (exitCode) *exitCode = code;
  return out;
}

}  // namespace support
