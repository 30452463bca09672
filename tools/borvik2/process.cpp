// How the launcher runs a program, passes signals on, and stops with one line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "tools/borvik2/launcher.h"

extern char** environ;

namespace launcher {

volatile sig_atomic_t EndRequested = 0;

namespace {

// The program running now, to which a request to end the launcher is passed on.
volatile sig_atomic_t RunningChild = 0;

extern "C" void passOnSignal(int signalNumber) {
  EndRequested = 1;
  if (RunningChild > 0) kill(pid_t(RunningChild), signalNumber);
}

std::vector<void (*)()>& cleanUps() {
  static std::vector<void (*)()> list;
  return list;
}

}  // namespace

void atStop(void (*cleanUp)()) { cleanUps().push_back(cleanUp); }

void stop(const std::string& message, int exitCode) {
  std::fprintf(stderr, "borvik2: %s\n", message.c_str());
  for (auto cleanUp : cleanUps()) cleanUp();
  std::exit(exitCode);
}

void warn(const std::string& message) { std::fprintf(stderr, "borvik2: warning: %s\n", message.c_str()); }

void passSignalsOn() {
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  struct sigaction passOn = {};
  passOn.sa_handler = passOnSignal;
  passOn.sa_flags = SA_RESTART;
  sigemptyset(&passOn.sa_mask);
  sigaction(SIGTERM, &passOn, nullptr);
  sigaction(SIGHUP, &passOn, nullptr);
}

fs::path partOf(const fs::path& recording, std::string_view program) {
  fs::path p = recording;
  p += ".";
  p += program;
  return p;
}

Ending runProgram(const fs::path& program, const std::vector<std::string>& args,
                  const Environment& settings, const fs::path& output) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : settings) replaced = replaced || name == key;
    if (!replaced) envText.emplace_back(entry);
  }
  for (const auto& [key, value] : settings) {
    if (!value.empty()) envText.push_back(key + "=" + value);
  }

  std::vector<std::string> argText{program.filename().string()};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argvOut, envOut;
  for (auto& a : argText) argvOut.push_back(a.data());
  argvOut.push_back(nullptr);
  for (auto& e : envText) envOut.push_back(e.data());
  envOut.push_back(nullptr);

  // The program gets the default handling of the signals the launcher ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }

  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, program.c_str(), &actions, &attr, argvOut.data(), envOut.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0)
    stop("cannot start " + program.string() + ": " + std::generic_category().message(error));

  RunningChild = pid;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      stop("lost " + program.string() + ": " + std::generic_category().message(errno));
  }
  RunningChild = 0;
  if (WIFSIGNALED(status)) return {kSignalExitBase + WTERMSIG(status), true};
  return {WEXITSTATUS(status), false};
}

}  // namespace launcher
