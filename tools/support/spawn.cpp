// SPDX-License-Identifier: GPL-2.0-or-later
// Starting a program with posix_spawn in a folder with chosen settings and output files, and waiting for it.
#include "tools/support/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "tools/support/spawn_system.h"

// Launches a child through posix_spawn and reaps it with wait4. A Launch becomes argument and
// environment arrays, file actions and signal defaults in start, whose returned pid is then given
// to waitFor. While that wait blocks, gWaitedFor holds the pid, so the handler installed by
// passEndRequestsOn can forward SIGTERM and SIGHUP to the child. Exit statuses, of children and
// shell pipes alike, fold into one number.
extern char** environ;

namespace support {

namespace {

constexpr int kSignalExitBase = 128;

// The program waited for now, to which a request to end is passed on.
volatile sig_atomic_t gWaitedFor = 0;
volatile sig_atomic_t* gEndRequested = nullptr;

extern "C" void passOnSignal(int signalNumber) {
  if (gEndRequested) *gEndRequested = 1;
  // Only a positive id is signalled: kill with 0 would reach our whole process group.
  if (gWaitedFor > 0) kill(pid_t(gWaitedFor), signalNumber);
}

std::vector<std::string> environmentOf(const Launch& launch) {
  std::vector<std::string> text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = launch.dropBorvikSettings && name.rfind("BORVIK_", 0) == 0;
    for (const auto& [key, value] : launch.env) replaced = replaced || name == key;
    if (!replaced) text.emplace_back(entry);
  }
  // With an inherited A=1 and a launch entry A set to "", the loop above drops A=1; this one then
  // adds "A=", or nothing when emptyValuesUnset is set.
  for (const auto& [key, value] : launch.env)
    if (!value.empty() || !launch.emptyValuesUnset) text.push_back(key + "=" + value);
  return text;
}

}  // namespace

pid_t start(const Launch& launch, int& error) {
  std::vector<std::string> envText = environmentOf(launch);
  std::vector<std::string> argText{launch.argv0.empty() ? launch.program.string() : launch.argv0};
  argText.insert(argText.end(), launch.args.begin(), launch.args.end());
  // These arrays point into the strings of argText and envText, so neither vector may change until
  // posix_spawn has returned.
  std::vector<char*> argv, envp;
  for (std::string& a : argText) argv.push_back(a.data());
  for (std::string& e : envText) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (launch.defaultSignals) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The signal set takes effect only with this flag; otherwise signals ignored here would stay
    // ignored in the child.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added, so relative output paths below are resolved inside the
  // launch folder.
  if (!launch.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.folder.c_str());
  constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC;
  if (!launch.stdoutPath.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, launch.stdoutPath.c_str(), kWriteFlags, 0644);
  // One shared open file keeps a single write offset; opening the path twice would let the two
  // streams overwrite each other.
  if (!launch.stderrPath.empty() && launch.stderrPath == launch.stdoutPath)
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  else if (!launch.stderrPath.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, launch.stderrPath.c_str(), kWriteFlags, 0644);
  if (launch.nullInput) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  pid_t pid = -1;
  error = posix_spawn(&pid, launch.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return error == 0 ? pid : -1;
}

Ended waitFor(pid_t pid) {
  Ended ended;
  int status = 0;
  rusage usage{};
  gWaitedFor = pid;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      ended.error = errno;
      gWaitedFor = 0;
      return ended;
    }
  }
  gWaitedFor = 0;
  ended.killed = WIFSIGNALED(status);
  // A child ended by SIGKILL (9) gives 137; one that returned 3 gives 3.
  ended.exitCode = ended.killed ? kSignalExitBase + WTERMSIG(status) : WEXITSTATUS(status);
  ended.peakRssKb = usage.ru_maxrss;
  return ended;
}

void passEndRequestsOn(volatile sig_atomic_t* requested) {
  // Set before the handlers are installed, so the first signal already finds the flag.
  gEndRequested = requested;
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  struct sigaction passOn = {};
  passOn.sa_handler = passOnSignal;
  passOn.sa_flags = SA_RESTART;
  sigemptyset(&passOn.sa_mask);
  sigaction(SIGTERM, &passOn, nullptr);
  sigaction(SIGHUP, &passOn, nullptr);
}

namespace spawn_system {

std::FILE* openShellPipe(const std::string& command) { return popen(command.c_str(), "r"); }

int closeShellPipe(std::FILE* pipe) {
  const int status = pclose(pipe);
  if (status == -1) return -1;
  return WIFSIGNALED(status) ? kSignalExitBase + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace spawn_system

}  // namespace support
