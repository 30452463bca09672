// SPDX-License-Identifier: GPL-2.0-or-later
// The window rows: the game on the sdl host and three small DOS programs in DOSBox, under one Xvfb, CPU and peak memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"

namespace bench::window {

namespace {

// Each share is taken over this much wall time, from a settling time after
// the screen appears (the window's or DOSBox's own start-up lies before it).
constexpr double kShareS = 10.0;
constexpr double kSettleS = 1.0;
constexpr double kDosboxSettleS = 3.0;
constexpr int kRounds = 3;
// The pictures whose opening tells that a screen is up.
constexpr const char* kMenuPicture = "kel2.kel";    // the start menu's second picture, read last
constexpr const char* kHelpPicture = "kel3.kel";    // the help page
constexpr const char* kSoundPicture = "kel12.kel";  // the sound menu's second picture
constexpr const char* kRoomPicture = "kel13.kel";   // room 1

constexpr const char* kMenuTitle = "window, start menu waits for a key: CPU vs DOSBox's key wait";
constexpr const char* kHelpTitle = "window, help page polls for a key: CPU vs DOSBox's tick poll";
constexpr const char* kRoomTitle = "window, room 1 at 70 Hz: CPU + X server vs DOSBox's retrace loop";
constexpr const char* kMemoryTitle = "window, peak memory vs DOSBox's";
// The same two with ours presenting what DOSBox presents by default (its
// surface output and normal2x scaler, no aspect correction): the 320 x 200
// picture doubled into a 640 x 400 window. At its default size on the bench's
// 1280 x 1024 screen ours fills a 1280 x 960 window, 4.8 times the pixels to
// build, send to the X server and for it to copy.
constexpr const char* kRoomSameTitle = "window, room 1, DOSBox's 640 x 400 picture: CPU + X vs its retrace loop";
constexpr const char* kMemorySameTitle = "window, peak memory, DOSBox's 640 x 400 picture, vs DOSBox's";
using Settings = std::vector<std::pair<std::string, std::string>>;
const Settings kDosboxPicture = {{"BORVIK_WINDOW_SIZE", "640x400"}, {"BORVIK_SCALING", "integer"}};

// The three DOS programs, built from bench/dos with nasm.
enum Program { kKeyWait, kTickPoll, kRetrace, kPrograms };
constexpr const char* kProgramNames[kPrograms] = {"keywait", "tickpoll", "retrace"};

std::string Scratch;

using Clock = std::chrono::steady_clock;

bool onPath(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// The CPU time a child process has used, all its threads, in seconds.
double cpuSeconds(pid_t pid) {
  clockid_t id;
  timespec ts{};
  if (clock_getcpuclockid(pid, &id) != 0 || clock_gettime(id, &ts) != 0) return -1;
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The peak resident memory of a process so far (VmHWM), in bytes.
double peakBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) * 1024;
  return -1;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 40; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// An Xvfb of its own on a free display; its number comes back through -displayfd.
struct Xvfb {
  pid_t pid = -1;
  std::string display;
  std::string log;
  explicit Xvfb(const std::string& logPath) : log(logPath) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("no pipe for Xvfb");
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (logFd >= 0) dup2(logFd, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      // -noreset: the server does not reset when its last client leaves, which would turn away the next
      // program for a moment ("Couldn't open X11 display").
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char text[16] = {};
    const ssize_t got = read(fds[0], text, sizeof text - 1);
    close(fds[0]);
    if (pid < 0 || got <= 0) throw std::runtime_error("Xvfb did not start");
    display = ":" + std::to_string(std::atoi(text));
  }
  ~Xvfb() {
    if (pid > 0) stop(pid);
  }
  // Whether the server still runs; a shared machine's other runs must not have ended it.
  bool running() const {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
  }
};

// Whether a child process still runs (has not ended, or been ended).
bool running(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// The last lines of a log, for a message.
std::string tailOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("ALSA lib", 0) != 0) lines.push_back(line);
  std::string out;
  for (size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i) out += "    " + lines[i] + "\n";
  return out;
}

// One share: a process's CPU time (and the X server's) over a stretch of wall time.
struct Share {
  double process = -1, server = -1;
};

Share shareOver(pid_t pid, pid_t server, Clock::time_point from, Clock::time_point to) {
  std::this_thread::sleep_until(from);
  const double p0 = cpuSeconds(pid), s0 = cpuSeconds(server);
  const auto wall0 = Clock::now();
  std::this_thread::sleep_until(to);
  const double p1 = cpuSeconds(pid), s1 = cpuSeconds(server);
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  if (p0 < 0 || p1 < 0 || s0 < 0 || s1 < 0) return {};
  return {(p1 - p0) / wall, (s1 - s0) / wall};
}

Clock::time_point after(Clock::time_point start, double s) {
  return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// --- Ours: the game on the sdl host -------------------------------------------------------

// The script of the window run and the three stretches it is measured over,
// worked out by headless runs of its first parts: the window run keeps virtual
// time in step with the wall clock.
struct OurRun {
  std::string script;
  double menuS = 0, helpS = 0, roomS = 0, endS = 0;  // where each stretch begins; where the run ends
};

std::string keyAt(double s, const char* key) { return std::to_string(int(s * 1000)) + " " + key + "\n"; }

// Virtual seconds of the last opening of a picture in a headless run of the script.
double openedAt(const std::string& script, double untilS, const char* picture) {
  const std::string path = Scratch + "/window-part.script";
  std::ofstream(path) << script;
  const std::string out = Scratch + "/window-part";
  int status = 0;
  waitpid(programs::startGame({{"BORVIK_HOST", "headless"},
                               {"BORVIK_INPUT", path},
                               {"BORVIK_OUT", out},
                               {"BORVIK_TIMEOUT_MS", std::to_string(int(untilS * 1000))}}),
          &status, 0);
  const double t = programs::lastOpenSeconds(out + "/trace.jsonl", picture);
  if (t < 0) throw std::runtime_error(std::string("the window script did not reach ") + picture);
  return t;
}

OurRun planOurRun() {
  OurRun run;
  run.script = keyAt(0.5, "space");
  const double menu = openedAt(run.script, 60, kMenuPicture);
  run.menuS = menu + kSettleS;
  // Down and Enter open the help page; Enter there goes back to the start menu, which takes it.
  const double down = run.menuS + kShareS + 0.5;
  run.script += keyAt(down, "down") + keyAt(down + 0.3, "enter");
  const double help = openedAt(run.script, down + 15, kHelpPicture);
  run.helpS = help + kSettleS;
  const double leave = run.helpS + kShareS + 0.5;
  run.script += keyAt(leave, "enter");
  const double sound = openedAt(run.script, leave + 15, kSoundPicture);
  run.script += keyAt(sound + 1.5, "enter");
  const double room = openedAt(run.script, sound + 20, kRoomPicture);
  run.roomS = room + kSettleS;
  run.endS = run.roomS + kShareS;
  return run;
}

struct OurRound {
  Share menu, help, room;
  double peak = -1;
};

// The window run; settings adds the window's own (its size and scaling).
OurRound runOurs(const OurRun& plan, const Xvfb& x, const Settings& settings = {}) {
  const std::string script = Scratch + "/window.script";
  std::ofstream(script) << plan.script;
  const auto start = Clock::now();
  const std::string log = Scratch + "/window-game.log";
  Settings env = {{"BORVIK_HOST", "sdl"}, {"BORVIK_INPUT", script}, {"DISPLAY", x.display}};
  env.insert(env.end(), settings.begin(), settings.end());
  const pid_t pid = programs::startGame(env, log);
  OurRound r;
  r.menu = shareOver(pid, x.pid, after(start, plan.menuS), after(start, plan.menuS + kShareS));
  r.help = shareOver(pid, x.pid, after(start, plan.helpS), after(start, plan.helpS + kShareS));
  r.room = shareOver(pid, x.pid, after(start, plan.roomS), after(start, plan.endS));
  r.peak = peakBytes(pid);
  const bool ran = running(pid);
  stop(pid);
  if (!ran || !x.running())
    throw std::runtime_error(std::string(ran ? "the X server ended during the window run:\n" + tailOf(x.log)
                                             : "the game ended before its window run was over:\n" + tailOf(log)));
  return r;
}

// --- The peer: DOSBox ------------------------------------------------------------------------

// Builds the three programs into the scratch folder; false when nasm is missing or fails.
bool buildPrograms() {
  for (const char* name : kProgramNames) {
    const std::string command = std::string("nasm -f bin -o '") + Scratch + "/dos/" + name + ".com' '" +
                                BORVIK_BENCH_SOURCE_DIR + "/dos/" + name + ".asm'";
    if (std::system(command.c_str()) != 0) return false;
  }
  return true;
}

struct DosboxRun {
  Share share;
  double peak = -1;
};

// DOSBox as Debian installs it, its own settings but for the program it starts.
// A DOSBox that ends by itself before its stretch is over (it could not open the
// display, say) is started again, twice at most; its messages go to a log.
DosboxRun runDosbox(Program program, const Xvfb& x) {
  const std::string base = Scratch + "/dos/" + kProgramNames[program];
  std::ofstream(base + ".conf") << "[autoexec]\nmount c \"" << Scratch << "/dos\"\nc:\n"
                                << kProgramNames[program] << ".com\n";
  for (int attempt = 1;; ++attempt) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int log = open((base + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
      }
      // Its own home, where it may keep its settings file.
      setenv("HOME", (Scratch + "/dos").c_str(), 1);
      setenv("DISPLAY", x.display.c_str(), 1);
      execlp("dosbox", "dosbox", "-conf", (base + ".conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) throw std::runtime_error("cannot start dosbox");
    DosboxRun r;
    r.share = shareOver(pid, x.pid, after(start, kDosboxSettleS), after(start, kDosboxSettleS + kShareS));
    r.peak = peakBytes(pid);
    int status = 0;
    const bool ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!x.running()) throw std::runtime_error("the X server ended during a DOSBox run:\n" + tailOf(x.log));
    if (!ended) {
      stop(pid);
      return r;
    }
    std::printf("  dosbox %s ended by itself%s:\n%s", kProgramNames[program], attempt < 3 ? ", again" : "",
                tailOf(base + ".log").c_str());
    if (attempt == 3) throw std::runtime_error("dosbox does not keep running");
  }
}

std::string percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %%", share * 100);
  return text;
}

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

void measure() {
  std::filesystem::create_directories(Scratch + "/dos");
  if (!buildPrograms()) {
    std::printf("nasm is missing or failed: the DOSBox rows are left out (apt-get install nasm)\n");
    return;
  }
  const OurRun plan = planOurRun();
  std::printf("  window run: menu from %.1f s, help page from %.1f s, room from %.1f s, %.0f s each\n", plan.menuS,
              plan.helpS, plan.roomS, kShareS);
  auto x = std::make_unique<Xvfb>(Scratch + "/xvfb.log");
  std::vector<double> menu, help, room, memory, roomSame, memorySame;
  std::vector<double> oursMenu, oursHelp, oursRoom, oursRoomX, oursPeak, keyWait, tickPoll, retrace, retraceX, dosPeak;
  std::vector<double> sameRoom, sameRoomX, samePeak;
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    OurRound ours, same;
    DosboxRun dos[kPrograms];
    try {
      auto runPeer = [&] {
        for (int p = 0; p < kPrograms; ++p) dos[p] = runDosbox(Program(p), *x);
      };
      // Which goes first alternates from round to round.
      if (round % 2 == 0) {
        ours = runOurs(plan, *x);
        same = runOurs(plan, *x, kDosboxPicture);
        runPeer();
      } else {
        runPeer();
        same = runOurs(plan, *x, kDosboxPicture);
        ours = runOurs(plan, *x);
      }
    } catch (const std::runtime_error& e) {
      // A round the machine's other work broke (an X server ended, say) is run again, twice at most.
      std::printf("  window round %d again: %s", round + 1, e.what());
      if (++failures > 2) throw;
      x = std::make_unique<Xvfb>(Scratch + "/xvfb.log");
      --round;
      continue;
    }
    const double peerPeak = std::max({dos[0].peak, dos[1].peak, dos[2].peak});
    std::printf(
        "  window round %d: ours menu %s, help %s, room %s + %s X, peak %s; DOSBox key wait %s, tick poll %s, "
        "retrace %s + %s X, peak %s\n",
        round + 1, percent(ours.menu.process).c_str(), percent(ours.help.process).c_str(),
        percent(ours.room.process).c_str(), percent(ours.room.server).c_str(), megabytes(ours.peak).c_str(),
        percent(dos[kKeyWait].share.process).c_str(), percent(dos[kTickPoll].share.process).c_str(),
        percent(dos[kRetrace].share.process).c_str(), percent(dos[kRetrace].share.server).c_str(),
        megabytes(peerPeak).c_str());
    std::printf("  window round %d, ours in DOSBox's 640 x 400 picture: room %s + %s X, peak %s\n", round + 1,
                percent(same.room.process).c_str(), percent(same.room.server).c_str(), megabytes(same.peak).c_str());
    menu.push_back(ours.menu.process / dos[kKeyWait].share.process);
    help.push_back(ours.help.process / dos[kTickPoll].share.process);
    room.push_back((ours.room.process + ours.room.server) / (dos[kRetrace].share.process + dos[kRetrace].share.server));
    memory.push_back(ours.peak / peerPeak);
    roomSame.push_back((same.room.process + same.room.server) /
                       (dos[kRetrace].share.process + dos[kRetrace].share.server));
    memorySame.push_back(same.peak / peerPeak);
    sameRoom.push_back(same.room.process);
    sameRoomX.push_back(same.room.server);
    samePeak.push_back(same.peak);
    oursMenu.push_back(ours.menu.process);
    oursHelp.push_back(ours.help.process);
    oursRoom.push_back(ours.room.process);
    oursRoomX.push_back(ours.room.server);
    oursPeak.push_back(ours.peak);
    keyWait.push_back(dos[kKeyWait].share.process);
    tickPoll.push_back(dos[kTickPoll].share.process);
    retrace.push_back(dos[kRetrace].share.process);
    retraceX.push_back(dos[kRetrace].share.server);
    dosPeak.push_back(peerPeak);
  }
  auto med = [](const std::vector<double>& v) { return spreadOf(v).median; };
  report(kMenuTitle, {menu, percent(med(oursMenu)) + " of a core", percent(med(keyWait))});
  report(kHelpTitle, {help, percent(med(oursHelp)), percent(med(tickPoll))});
  report(kRoomTitle, {room, percent(med(oursRoom)) + " + " + percent(med(oursRoomX)) + " X",
                      percent(med(retrace)) + " + " + percent(med(retraceX)) + " X"});
  report(kMemoryTitle, {memory, megabytes(med(oursPeak)), megabytes(med(dosPeak))});
  report(kRoomSameTitle, {roomSame, percent(med(sameRoom)) + " + " + percent(med(sameRoomX)) + " X",
                          percent(med(retrace)) + " + " + percent(med(retraceX)) + " X"});
  report(kMemorySameTitle, {memorySame, megabytes(med(samePeak)), megabytes(med(dosPeak))});
}

}  // namespace

namespace {

bool available() {
  if (!onPath("Xvfb")) {
    std::printf("no Xvfb: the window rows are left out (apt-get install xvfb)\n");
    return false;
  }
  if (!onPath("dosbox")) {
    std::printf("dosbox is missing: the window rows are left out; install it with: apt-get install dosbox nasm\n");
    return false;
  }
  return true;
}

}  // namespace

void registerBenchmarks(bool withWindow, const std::string& scratch) {
  Scratch = scratch;
  declareLine({kMenuTitle, true, 0.07, false});
  declareLine({kHelpTitle, true, 0, false});
  // Room 1 presents at every refresh, as DOSBox does, and the X server's share
  // alone is about DOSBox's: a measured figure, without a target.
  declareLine({kRoomTitle, true, 0, false});
  declareLine({kMemoryTitle, true, 0.25, false});
  declareLine({kRoomSameTitle, true, 0, false});
  declareLine({kMemorySameTitle, true, 0.25, false});
  if (withWindow && available()) addMeasured("window/dosbox", measure);
}

}  // namespace bench::window
