// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmark of going back: a rewind at the end of a whole won game, against the budget and the headless speed.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/bench.h"
#include "tools/support/files.h"
#include "tools/support/spawn.h"
#include "tools/support/trace.h"
#include "winning_plan.h"

namespace bench::rewind {

namespace {

constexpr const char* kBudgetTitle = "rewind at the end of a won game, share of 150 ms";
constexpr const char* kSpeedTitle = "rewind over its re-run at the headless speed";
constexpr double kBudgetSeconds = 0.150;
// The rewind comes this long before the game's end.
constexpr int kBeforeEndMs = 100;

std::string Scratch;

// A whole-process headless run of the script: its virtual seconds over its wall seconds, and its end.
double headlessSpeed(const std::string& script, double& endMs) {
  const std::string out = Scratch + "/won";
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = programs::startGame(
      {{"BORVIK_HOST", "headless"}, {"BORVIK_INPUT", script}, {"BORVIK_OUT", out}, {"BORVIK_TIMEOUT_MS", "900000"}});
  int status = 0;
  waitpid(pid, &status, 0);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<support::TraceEvent> trace = support::readTrace(out + "/trace.jsonl");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || trace.empty())
    throw std::runtime_error("the won game did not end as won");
  endMs = trace.back().t;
  return endMs / 1000 / wall;
}

// One rewind in a process of its own (borvik-rewind-cost): the virtual
// milliseconds re-run and the wall seconds they took.
void rewindOnce(const std::string& script, double endMs, double& rerunMs, double& wall) {
  support::Launch launch;
  launch.program = binDir() + "/borvik-rewind-cost";
  launch.args = {script, std::to_string(int(endMs) - kBeforeEndMs), "1"};
  launch.folder = dataDir();
  launch.dropBorvikSettings = true;
  launch.stdoutPath = Scratch + "/rewind.txt";
  int error = 0;
  const pid_t pid = support::start(launch, error);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("borvik-rewind-cost failed");
  // Its last line (the game's text lines come before it).
  const std::string said = support::readText(Scratch + "/rewind.txt");
  const size_t at = said.rfind("rewound ");
  std::istringstream line(at == std::string::npos ? "" : said.substr(at));
  std::string word;
  if (!(line >> word >> rerunMs >> wall)) throw std::runtime_error("borvik-rewind-cost said nothing");
}

// Pairs of a headless run of the won game and a rewind at its end, in turn.
void measure() {
  const std::string script = Scratch + "/won.script";
  std::ofstream(script) << winning::winningScript();
  Measured budget, speed;
  std::vector<double> walls;
  for (int pair = 0; pair < pairOptions().pairs; ++pair) {
    double endMs = 0, rerunMs = 0, wall = 0;
    const double headless = headlessSpeed(script, endMs);
    rewindOnce(script, endMs, rerunMs, wall);
    walls.push_back(wall);
    budget.ratios.push_back(wall / kBudgetSeconds);
    speed.ratios.push_back(wall / (rerunMs / 1000 / headless));
    std::printf("  rewind %2d: %.1f ms for %.1f virtual s re-run; headless %.0f x real time\n", pair + 1, wall * 1000,
                rerunMs / 1000, headless);
  }
  budget.ours = duration(spreadOf(walls).median) + " / rewind";
  budget.peer = "150 ms";
  speed.ours = budget.ours;
  speed.peer = "headless re-run";
  report(kBudgetTitle, budget);
  report(kSpeedTitle, speed);
}

}  // namespace

void registerBenchmarks(const std::string& scratch) {
  Scratch = scratch;
  declareLine({kBudgetTitle, true, 1.0, true});
  declareLine({kSpeedTitle, true, 0.2, false});
  addMeasured("game/rewind", measure);
}

}  // namespace bench::rewind
