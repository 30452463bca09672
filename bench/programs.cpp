// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmarks of whole runs of the game: a scripted walk and a whole won game on the headless host, against real time.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "platform/cpu_paths.h"
#include "tools/support/spawn.h"
#include "tools/support/trace.h"
#include "winning_plan.h"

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

std::string Scratch;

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

// The virtual time of the last event of a trace, in seconds.
double lastTraceSeconds(const std::string& path) {
  const std::vector<support::TraceEvent> trace = support::readTrace(path);
  if (trace.empty()) throw std::runtime_error(path + ": no trace");
  return trace.back().t / 1000.0;
}

constexpr const char* kHeadlessTitle = "headless game, scripted walk, whole process";
constexpr const char* kWonTitle = "headless game, a whole won game, whole process";

// As many whole runs as a row has pairs, each with every output the headless
// host writes (trace.jsonl, speaker.wav, final.*; no screenshots, as the
// tests' runs of these walks ask for none): each run's virtual time over its
// wall time. A won game must end as won.
void headlessRuns(const std::string& name, const std::string& title, const std::string& script, int timeoutMs,
                  bool won) {
  const std::string out = Scratch + "/" + name;
  Measured m;
  std::vector<double> wall;
  for (int run = 0; run < pairOptions().pairs; ++run) {
    // Each run writes a fresh folder, as the tests' runs do (not one the last run's files are cut down in).
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    support::Env settings = {{"BORVIK_HOST", "headless"},
                             {"BORVIK_INPUT", script},
                             {"BORVIK_OUT", out},
                             {"BORVIK_TIMEOUT_MS", std::to_string(timeoutMs)}};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = startGame(settings);
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status)) throw std::runtime_error("the headless game did not end by itself");
    if (won && WEXITSTATUS(status) != 0) throw std::runtime_error("the won game did not end as won");
    wall.push_back(s);
    m.ratios.push_back(lastTraceSeconds(out + "/trace.jsonl") / s);
    std::printf("  game/%s run %2d: %.3f s for %.1f virtual s, %.0f x real time\n", name.c_str(), run + 1, s,
                m.ratios.back() * s, m.ratios.back());
  }
  m.ours = duration(spreadOf(wall).median) + " / run";
  m.peer = "real time";
  report(title, m);
}

void headlessGame() {
  const std::string script = Scratch + "/walk.script";
  std::ofstream(script) << headlessScript();
  headlessRuns("headless", kHeadlessTitle, script, kHeadlessGameMs, false);
}

// The tests' winning walk through the closing animation, to the game's own end.
void wonGame() {
  const std::string script = Scratch + "/won.script";
  std::ofstream(script) << winning::winningScript();
  headlessRuns("won", kWonTitle, script, 900000, true);
}

// --- assetkit animation decode against ffmpeg --------------------------------------------

std::string LongAnimation;
int DecodeRuns = 0;
std::vector<std::string> DecodeFolders;  // made by the turn under way, removed after it

// Makes every file on the folder's file system durable (syncfs), as the kit
// does with its frames before it puts them in place; a failure ends the bench.
void syncFolder(const std::string& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = descriptor >= 0 && ::syncfs(descriptor) == 0;
  if (descriptor >= 0) ::close(descriptor);
  if (!synced) throw std::runtime_error("cannot sync " + folder);
}

// Runs a program to its end, its output thrown away, in a fresh folder of its own
// (made inside the timing, as each side's work), then with syncAfter syncs
// that folder's file system; a failure ends the bench. An argument starting
// with @ names a path in that folder. The folder is removed after the turn,
// outside its time: removing durable files costs the file system several
// times what removing files still in memory does (26 ms against 5 for the
// 301 frames here), which is the bench's clearing up, not either side's work.
void runToEnd(std::vector<std::string> args, bool syncAfter = false) {
  const std::string folder = Scratch + "/decode-" + std::to_string(++DecodeRuns);
  std::filesystem::create_directories(folder);
  DecodeFolders.push_back(folder);
  for (std::string& a : args)
    if (!a.empty() && a[0] == '@') a = folder + a.substr(1);
  support::Launch launch;
  launch.program = args[0];
  launch.args.assign(args.begin() + 1, args.end());
  launch.stdoutPath = launch.stderrPath = "/dev/null";
  int error = 0;
  const pid_t pid = support::start(launch, error);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " did not decode " + LongAnimation);
  if (syncAfter) syncFolder(folder);
}

void removeDecodeFolders() {
  for (const std::string& folder : DecodeFolders) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  DecodeFolders.clear();
}

void kitDecode(int64_t n) {
  for (int64_t i = 0; i < n; ++i) runToEnd({binDir() + "/assetkit", "animation", "decode", LongAnimation, "@"});
}

// ffmpeg with one thread for the decoder and one for the encoder.
void ffmpegDecode(int64_t n, bool synced) {
  for (int64_t i = 0; i < n; ++i)
    runToEnd({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", LongAnimation, "-threads", "1",
              "-filter_threads", "1", "-f", "image2", "@/frame%03d.png"},
             synced);
}

}  // namespace

pid_t startGame(const support::Env& settings, const std::string& stderrPath) {
  support::Launch launch;
  launch.program = binDir() + "/game";
  launch.folder = dataDir();
  launch.env = settings;
  launch.dropBorvikSettings = true;
  // The processor path a BORVIK_CPU given to the bench caps goes on to the game.
  if (const char* cpu = std::getenv(platform::cpu::kEnv)) launch.env.push_back({platform::cpu::kEnv, cpu});
  launch.stdoutPath = "/dev/null";  // the game copies its text lines to standard output; the table is ours
  launch.stderrPath = stderrPath;
  int error = 0;
  const pid_t pid = support::start(launch, error);
  if (pid < 0) throw std::runtime_error("cannot start " + launch.program.string());
  return pid;
}

double lastOpenSeconds(const std::string& path, const std::string& name) {
  double t = -1;
  for (const support::TraceEvent& e : support::readTrace(path))
    if (e.ev == "open" && e["name"] == name) t = e.t / 1000;
  return t;
}

void registerBenchmarks(const std::string& scratch, const std::string& longAnimation, int longFrames) {
  Scratch = scratch;
  LongAnimation = longAnimation;
  declareLine({kHeadlessTitle, false, 2000, false});
  addMeasured("game/headless", headlessGame);
  declareLine({kWonTitle, false, 2000, false});
  addMeasured("game/won", wonGame);
  // Every picture of the long animation to PNG files, whole processes: ours,
  // which makes its files durable before it puts them in place, against
  // ffmpeg as it is run (its files left in memory), and against ffmpeg with
  // its folder synced as ours is, like with like.
  struct DecodeRow {
    const char *name, *title;
    bool peerSynced;
    double target;
  };
  for (const DecodeRow& r :
       {DecodeRow{"assetkit/decode", "assetkit animation decode, long.fli, whole process", false, 0.5},
        DecodeRow{"assetkit/decode-synced", "  ffmpeg's files synced too (syncfs), like ours", true, 0}}) {
    const double pictures = longFrames;
    const bool synced = r.peerSynced;
    addPairedRow({r.name,
                  r.title,
                  "picture",
                  {kitDecode, pictures, removeDecodeFolders},
                  {[synced](int64_t n) { ffmpegDecode(n, synced); }, pictures, removeDecodeFolders},
                  std::nullopt,
                  "",
                  r.target});
  }
}

}  // namespace bench::programs
