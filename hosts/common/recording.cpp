// SPDX-License-Identifier: GPL-2.0-or-later
// The recording of a run's keys (BORVIK_RECORD), written as the run goes and closed with its end line, also on a signal.
#include "hosts/common/recording.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/host.h"
#include "session/recording.h"
#include "session/run.h"
#include "session/settings.h"

namespace hosts::recording {
namespace {

#ifdef O_CLOEXEC
constexpr int kCloseOnExec = O_CLOEXEC;
#else
constexpr int kCloseOnExec = 0;
#endif

struct Recording {
  int descriptor = -1;
  std::string path;
  size_t settled = 0;  // keys written
  bool failed = false;
};
Recording gRecording;

volatile std::sig_atomic_t gSignal = 0;
#ifdef _WIN32
constexpr int kSignals[] = {SIGTERM, SIGINT};
using Handler = void (*)(int);
Handler gPrevious[std::size(kSignals)];
#else
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gPrevious[std::size(kSignals)];
#endif

void onSignal(int signal) {
  gSignal = signal;
#ifdef _WIN32
  std::signal(signal, SIG_DFL);  // a second one ends the process at once
#endif
}

void catchSignals() {
#ifdef _WIN32
  for (size_t i = 0; i < std::size(kSignals); ++i) gPrevious[i] = std::signal(kSignals[i], onSignal);
#else
  // A SIGKILL cannot be caught; these end the run cleanly, a second one at once.
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
#endif
}

// The handlers as they were, but for the signal that came (already back to its default).
void restoreSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (gSignal == kSignals[i]) continue;
#ifdef _WIN32
    std::signal(kSignals[i], gPrevious[i]);
#else
    sigaction(kSignals[i], &gPrevious[i], nullptr);
#endif
  }
}

bool truncateToNothing(int descriptor) {
#ifdef _WIN32
  return ::_chsize(descriptor, 0) == 0 && ::lseek(descriptor, 0, SEEK_SET) == 0;
#else
  return ::ftruncate(descriptor, 0) == 0 && ::lseek(descriptor, 0, SEEK_SET) == 0;
#endif
}

bool sync(int descriptor) {
#ifdef _WIN32
  return ::_commit(descriptor) == 0;
#else
  return ::fsync(descriptor) == 0 || errno == EINVAL;
#endif
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
#ifdef SIGHUP
    case SIGHUP: return "SIGHUP";
#endif
    default: return "SIGNAL";
  }
}

void fail(int error) {
  if (!gRecording.failed)
    std::fprintf(stderr, "cannot write the recording %s: %s\n", gRecording.path.c_str(), std::strerror(error));
  gRecording.failed = true;
}

// Writes the bytes at once: the system has them even if the process is killed next.
void append(std::string_view bytes) {
  if (gRecording.descriptor < 0 || gRecording.failed) return;
  while (!bytes.empty()) {
    const ssize_t n = ::write(gRecording.descriptor, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(size_t(n));
  }
}

}  // namespace

bool start() {
  gRecording = {};
  gSignal = 0;
  const std::string& path = session::settings().recordScript;
  if (path.empty()) return true;
  gRecording.path = path;
  gRecording.descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kCloseOnExec, 0644);
  if (gRecording.descriptor < 0) {
    std::fprintf(stderr, "cannot write the recording %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  append(session::recording::head());
  catchSignals();
  return true;
}

void keep() {
  if (gRecording.descriptor < 0) return;
  const std::string lines = session::recording::settledKeys(gRecording.settled);
  if (!lines.empty()) append(lines);
}

void restart() {
  if (gRecording.descriptor < 0) return;
  gRecording.settled = 0;
  if (gRecording.failed) return;
  if (!truncateToNothing(gRecording.descriptor)) return fail(errno);
  append(session::recording::head());
}

int signalled() { return gSignal; }

bool finish(int exitCode, const std::string& how) {
  if (gRecording.descriptor < 0) return true;
  append(session::recording::unsettledKeys(gRecording.settled));
  const uint64_t clock = platform::host::now();
  const uint64_t ms = (clock * 1000 + platform::kTimerInputClockHz - 1) / platform::kTimerInputClockHz;
  // A replay recorded again ends as the session it replays did, unless this
  // run was ended otherwise first.
  const std::string& replayed = session::replayedEnding();
  const std::string ending = gSignal             ? std::string("signal ") + signalName(gSignal)
                             : !how.empty()      ? how
                             : !replayed.empty() ? replayed
                                                 : "exit " + std::to_string(exitCode);
  append("# end " + std::to_string(ms) + " " + ending + "\n");
  if (!gRecording.failed && !sync(gRecording.descriptor)) fail(errno);
  if (::close(gRecording.descriptor) != 0 && !gRecording.failed) fail(errno);
  gRecording.descriptor = -1;
  restoreSignals();
  return !gRecording.failed;
}

void endBySignalIfAsked() {
  if (!gSignal) return;
  std::signal(gSignal, SIG_DFL);
  std::raise(gSignal);
}

}  // namespace hosts::recording
