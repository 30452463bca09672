// Benchmarks of whole runs of the game: a scripted game headless, and the CPU share of the window host under Xvfb.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "tools/support/spawn.h"
#include "tools/support/trace.h"

namespace bench::programs {

namespace {

// The headless game: the greeting, both menus, then play until the time-out.
constexpr int kHeadlessGameMs = 240000;
// Into the rooms after the menus: a step right every 120 ms, a throw every
// 2.04 s, and yes to every new-game prompt, so the hero walks the ring, is
// beaten and starts again.
constexpr int kPlayFromMs = 21000;
constexpr int kStepEveryMs = 120;
constexpr int kThrowEveryMs = 2040;
constexpr int kYesEveryMs = 1530;

// The window run: through the greeting and the title pictures to the start
// menu, which waits for its key; Enter there and in the sound menu, then room 1.
const char* const kWindowScript = "500 space\n19000 enter\n19500 enter\n";
constexpr double kMenuKeyS = 19.0;
constexpr const char* kMenuPicture = "kel2.kel";  // the start menu's second picture, read last
constexpr const char* kRoomPicture = "kel13.kel";  // room 1
constexpr int kWindowTraceMs = 40000;
// Each share is taken over this much wall time, from a second after the menu
// or the room appears (the window's own start-up lies before that).
constexpr double kSettleS = 1.0;
constexpr double kShareS = 3.0;
struct Window {
  const char* name;
  double fromS, toS;
};

std::string Scratch;
std::string Self;

std::string headlessScript() {
  std::multimap<int, std::string> keys = {{500, "space"}, {15000, "enter"}, {16000, "enter"}};
  for (int t = kPlayFromMs; t < kHeadlessGameMs; t += kStepEveryMs) keys.insert({t, "right"});
  for (int t = kPlayFromMs + 60; t < kHeadlessGameMs; t += kThrowEveryMs) keys.insert({t, "insert"});
  for (int t = kPlayFromMs + 30; t < kHeadlessGameMs; t += kYesEveryMs) keys.insert({t, "y"});
  std::ostringstream s;
  s << "# a long walk through the rooms: steps right, throws, and yes to every new game\n";
  for (const auto& [t, key] : keys) s << t << " " << key << "\n";
  return s.str();
}

// Starts bin/game in the asset folder with the settings given (our own BORVIK_
// settings are not passed on); returns its process id.
pid_t startGame(const support::Env& settings) {
  support::Launch launch;
  launch.program = binDir() + "/game";
  launch.folder = dataDir();
  launch.env = settings;
  launch.dropBorvikSettings = true;
  launch.stdoutPath = "/dev/null";  // the game copies its text lines to standard output; the table is ours
  int error = 0;
  const pid_t pid = support::start(launch, error);
  if (pid < 0) throw std::runtime_error("cannot start " + launch.program.string());
  return pid;
}

// Virtual seconds of the last opening of a file in a trace; -1 when it was not opened.
double lastOpenSeconds(const std::string& path, const std::string& name) {
  double t = -1;
  for (const support::TraceEvent& e : support::readTrace(path))
    if (e.ev == "open" && e["name"] == name) t = e.t / 1000;
  return t;
}

// The virtual time of the last event of a trace, in seconds.
double lastTraceSeconds(const std::string& path) {
  const std::vector<support::TraceEvent> trace = support::readTrace(path);
  if (trace.empty()) throw std::runtime_error(path + ": no trace");
  return trace.back().t / 1000.0;
}

constexpr const char* kHeadlessTitle = "headless game, scripted walk, whole process";

// As many whole runs as a row has pairs: each run's virtual time over its wall time.
void headlessGame() {
  const std::string script = Scratch + "/walk.script";
  std::ofstream(script) << headlessScript();
  const std::string out = Scratch + "/headless";
  Measured m;
  std::vector<double> wall;
  for (int run = 0; run < pairOptions().pairs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = startGame({{"BORVIK_HOST", "headless"},
                                 {"BORVIK_INPUT", script},
                                 {"BORVIK_OUT", out},
                                 {"BORVIK_TIMEOUT_MS", std::to_string(kHeadlessGameMs)}});
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status)) throw std::runtime_error("the headless game did not end by itself");
    wall.push_back(s);
    m.ratios.push_back(lastTraceSeconds(out + "/trace.jsonl") / s);
    std::printf("  game/headless run %2d: %.3f s for %.1f virtual s, %.0f x real time\n", run + 1, s,
                m.ratios.back() * s, m.ratios.back());
  }
  m.ours = duration(spreadOf(wall).median) + " / run";
  m.peer = "real time";
  report(kHeadlessTitle, m);
}

// The CPU time a process has used, all its threads, in seconds.
double cpuSeconds(pid_t pid) {
  clockid_t id;
  timespec ts{};
  if (clock_getcpuclockid(pid, &id) != 0 || clock_gettime(id, &ts) != 0) return -1;
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// When the menu waits and the room runs, from a headless run of the window
// script: a window run keeps virtual time in step with the wall clock.
std::vector<Window> windowsOf(const std::string& script) {
  const std::string out = Scratch + "/window-trace";
  int status = 0;
  waitpid(startGame({{"BORVIK_HOST", "headless"},
                     {"BORVIK_INPUT", script},
                     {"BORVIK_OUT", out},
                     {"BORVIK_TIMEOUT_MS", std::to_string(kWindowTraceMs)}}),
          &status, 0);
  const double menu = lastOpenSeconds(out + "/trace.jsonl", kMenuPicture);
  const double room = lastOpenSeconds(out + "/trace.jsonl", kRoomPicture);
  std::vector<Window> windows;
  if (menu > 0 && menu + kSettleS + kShareS < kMenuKeyS)
    windows.push_back({"menu", menu + kSettleS, std::min(menu + kSettleS + kShareS, kMenuKeyS - 0.2)});
  if (room > 0) windows.push_back({"room", room + kSettleS, room + kSettleS + kShareS});
  return windows;
}

constexpr const char* kMenuTitle = "sdl host, start menu waits for a key, one core";
constexpr const char* kRoomTitle = "sdl host, room at 70 Hz, one core";

void windowShares() {
  const std::string script = Scratch + "/window.script";
  std::ofstream(script) << kWindowScript;
  const std::vector<Window> windows = windowsOf(script);
  std::map<std::string, Measured> shares;
  std::string command = "xvfb-run -a -s '-screen 0 1280x1024x24' '" + Self + "' --window-probe '" + script + "'";
  for (const Window& w : windows) command += " " + std::to_string(w.fromS) + " " + std::to_string(w.toS);
  std::FILE* probe = popen(command.c_str(), "r");
  if (!probe) throw std::runtime_error("cannot run xvfb-run");
  char line[256];
  size_t i = 0;
  while (std::fgets(line, sizeof line, probe)) {
    double from, to, share;
    if (std::sscanf(line, "cpu %lf %lf %lf", &from, &to, &share) == 3 && i < windows.size())
      shares[windows[i++].name].ratios.push_back(share);
  }
  pclose(probe);
  for (auto& [name, m] : shares) {
    m.ours = "cpu time / wall time";
    m.peer = "one core";
    report(name == "menu" ? kMenuTitle : kRoomTitle, m);
  }
}

}  // namespace

void registerBenchmarks(bool withWindow, const std::string& self, const std::string& scratch) {
  Self = self;
  Scratch = scratch;
  declareLine({kHeadlessTitle, false, 2000, false});
  addMeasured("game/headless", headlessGame);
  if (!withWindow) return;
  declareLine({kMenuTitle, true, 0.02, true});
  declareLine({kRoomTitle, true, 0.10, true});
  addMeasured("game/window", windowShares);
}

int windowProbe(int argc, char** argv) {
  // argv: self --window-probe SCRIPT FROM TO [FROM TO ...]
  if (argc < 5 || (argc - 3) % 2 != 0) {
    std::fprintf(stderr, "usage: borvik-bench --window-probe SCRIPT FROM TO ...\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = startGame({{"BORVIK_HOST", "sdl"}, {"BORVIK_INPUT", argv[2]}});
  auto at = [&](double s) { return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s)); };
  for (int i = 3; i + 1 < argc; i += 2) {
    const double from = std::atof(argv[i]);
    const double to = std::atof(argv[i + 1]);
    std::this_thread::sleep_until(at(from));
    const double cpu0 = cpuSeconds(pid);
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(at(to));
    const double cpu1 = cpuSeconds(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("cpu %.3f %.3f %.6f\n", from, to, cpu0 < 0 || cpu1 < 0 ? -1.0 : (cpu1 - cpu0) / wall);
    std::fflush(stdout);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return 0;
}

}  // namespace bench::programs
