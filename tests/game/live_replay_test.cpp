// SPDX-License-Identifier: GPL-2.0-or-later
// A run paced by a wall clock, its keys coming at odd wall moments, recorded as the window records it: the headless replay of the recording gives its trace line for line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "game_run.h"
#include "headless_run.h"
#include "hosts/common/pacing.h"
#include "hosts/common/recording.h"
#include "platform/host.h"
#include "platform/run.h"
#include "session/run.h"
#include "session/state.h"
#include "session/trace_text.h"
#include "tools/support/files.h"

namespace {

namespace fs = std::filesystem;
using platform::host::PhysicalKey;
namespace keys = platform::host::keys;

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kWallStartNs = 7'000 * kNsPerMs;  // any origin: only differences count

// A key going down or up at a wall moment, in nanoseconds from the start.
struct Press {
  int64_t atNs;
  PhysicalKey key;
  bool down;
};

// The player at a window: a wall clock that moves only while the host sleeps,
// the keys handed over at their wall moments (a sleep ends at the next one,
// as an event ends the window's), and the quit key at the end.
struct Player {
  std::vector<Press> presses;
  size_t next = 0;
  int64_t quitAtNs = 0;
  int64_t wallNs = kWallStartNs;
  bool quit = false;
  std::vector<std::string> trace;
  std::string state;                     // saved as the quit key goes down...
  std::vector<std::string> traceAtSave;  // ...and the trace then
  std::string toLoad;                    // a state the player loads at once
  size_t joinedWithLines = 0;            // the trace's lines when the loaded run joined
  std::vector<std::string> traceAtJoin;
};
Player gPlayer;
hosts::Pacer gPacer;

bool takeEvents() {
  bool any = false;
  for (; gPlayer.next < gPlayer.presses.size() && gPlayer.presses[gPlayer.next].atNs + kWallStartNs <= gPlayer.wallNs;
       ++gPlayer.next) {
    platform::host::keyEvent(gPlayer.presses[gPlayer.next].key, gPlayer.presses[gPlayer.next].down);
    any = true;
  }
  if (gPlayer.wallNs >= gPlayer.quitAtNs + kWallStartNs) {
    gPlayer.quit = true;
    gPlayer.state = session::stateOfRun();
    gPlayer.traceAtSave = gPlayer.trace;
    platform::host::quit();
  }
  return any;
}

bool sleepForEvent(int ms) {
  int64_t until = gPlayer.wallNs + ms * kNsPerMs;
  if (gPlayer.next < gPlayer.presses.size()) until = std::min(until, gPlayer.presses[gPlayer.next].atNs + kWallStartNs);
  gPlayer.wallNs = std::max(gPlayer.wallNs, until);
  return takeEvents();
}

void noAudio(uint64_t) {}

constexpr hosts::PacingHooks kHooks{
    .takeEvents = takeEvents, .sleep = sleepForEvent, .feedAudio = noAudio, .sleepTakesEvents = true};
constexpr hosts::PacingLimits kLimits{.maxLagNs = 50 * kNsPerMs,
                                      .maxLeadNs = 2 * kNsPerMs,
                                      .maxSleepNs = 20 * kNsPerMs,
                                      .glanceIntervalNs = 2 * kNsPerMs,
                                      .catchUpOnKey = false};

bool playerStart(const char*) {
  if (!hosts::recording::start()) return false;
  session::trace::linesTo([](std::string_view line) { gPlayer.trace.emplace_back(line); });
  return true;
}
uint64_t playerAdvance(uint64_t untilClock) {
  hosts::recording::keep();
  if (!gPlayer.toLoad.empty()) {
    const std::string state = std::move(gPlayer.toLoad);
    gPlayer.toLoad.clear();
    ADD_FAILURE() << session::loadState(state);  // does not return when loaded
  }
  return gPacer.advance(untilClock, kHooks, kLimits);
}
void playerFinish(int code) { hosts::recording::finish(code, gPlayer.quit ? "quit" : ""); }
void playerRestart() {
  hosts::recording::restart();
  gPlayer.trace.clear();
}
void playerLive(uint64_t) {
  if (gPlayer.presses.empty()) {  // the loading run: it has joined at the state's moment
    gPlayer.traceAtJoin = gPlayer.trace;
    platform::host::quit();
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

struct LiveCase {
  const char* name;
  const char* timeOfDay;  // BORVIK_TIME of the live run; null: the local time, as a window begins at
};

class LiveRun : public testing::TestWithParam<LiveCase> {};

// Through the title and its two pictures (paced by the timer's ticks) into
// the start menu and on to the sound menu, the keys at wall moments between
// the virtual milliseconds: a space held about a tap's length, a longer
// hold, Enter twice and a key pressed again while its first press is down
// elsewhere; the quit key at 21 s. A replay of the recording, headless and
// without a time of day of its own, gives the live run's trace line for
// line up to the quit, and ends there; so does the state saved at the quit,
// played as an input script.
// Plays the game live on the test's paced host, recorded to record, the
// keys and the quit key at their wall moments; returns its exit code.
int playLive(const char* timeOfDay, const fs::path& record, const std::vector<Press>& presses, int64_t quitAtNs,
             const std::string& toLoad = {}) {
  gPlayer = {};
  gPlayer.presses = presses;
  gPlayer.quitAtNs = quitAtNs;
  gPlayer.toLoad = toLoad;
  gPacer = hosts::Pacer{};
  gPacer.wallClock = [] { return gPlayer.wallNs; };
  const fs::path previous = fs::current_path();
  fs::current_path(headless::dataDir());
  if (timeOfDay) setenv("BORVIK_TIME", timeOfDay, 1);
  setenv("BORVIK_RECORD", record.c_str(), 1);
  char name[] = "game";
  char* argv[] = {name, nullptr};
  platform::host::Host host{playerStart, playerAdvance, nullptr, playerFinish};
  host.restart = playerRestart;
  host.live = playerLive;
  const int code = session::runOnWindowHost(1, argv, "game", game::gameMain, host);
  unsetenv("BORVIK_RECORD");
  unsetenv("BORVIK_TIME");
  fs::current_path(previous);
  return code;
}

int64_t wallMs(double at) { return int64_t(at * double(kNsPerMs)); }

const std::vector<Press> kPresses = {{wallMs(700.37), keys::kSpace, true},    {wallMs(750.41), keys::kSpace, false},
                                     {wallMs(3210.93), keys::kRight, true},   {wallMs(4333.08), keys::kRight, false},
                                     {wallMs(15500.62), keys::kDown, true},   {wallMs(15549.99), keys::kDown, false},
                                     {wallMs(16100.2), keys::kEnter, true},   {wallMs(16187.7), keys::kEnter, false},
                                     {wallMs(19500.999), keys::kEnter, true}, {wallMs(19551.001), keys::kEnter, false}};
const int64_t kQuitAtNs = wallMs(21000.5);

TEST_P(LiveRun, ARecordedLiveRunReplaysHeadlessLineForLine) {
  if (!gamerun::haveAssets()) GTEST_SKIP() << "no generated asset set";
  const fs::path dir = headless::scratch("live-replay");
  fs::create_directories(dir);
  const int code = playLive(GetParam().timeOfDay, dir / "keys.txt", kPresses, kQuitAtNs);
  ASSERT_EQ(code, 255);
  ASSERT_TRUE(gPlayer.quit);

  const std::string recorded = support::readText(dir / "keys.txt");
  // The live run's last line is its end by the quit key; the replay ends at
  // that moment (to the end line's whole millisecond) as a time-out does.
  ASSERT_GT(gPlayer.trace.size(), 200u) << "the run did not get far";
  ASSERT_NE(gPlayer.trace.back().find("\"ev\":\"exit\",\"code\":255"), std::string::npos) << gPlayer.trace.back();
  gPlayer.trace.pop_back();
  const gamerun::Result replayed = gamerun::runGame(recorded);
  EXPECT_EQ(replayed.exitCode, platform::machine::kTimedOutExitCode) << recorded;
  const std::vector<std::string> expected = lines(support::readText(fs::path(replayed.out) / "trace.jsonl"));
  ASSERT_GE(expected.size(), gPlayer.trace.size()) << recorded;
  for (size_t i = 0; i < gPlayer.trace.size(); ++i)
    ASSERT_EQ(gPlayer.trace[i], expected[i]) << "trace line " << i + 1 << " of the recording\n" << recorded;
  for (size_t i = gPlayer.trace.size(); i < expected.size(); ++i)
    EXPECT_TRUE(expected[i].find("\"ev\":\"timeout\"") != std::string::npos ||
                expected[i].find("\"ev\":\"exit\"") != std::string::npos)
        << "the replay went on past the live run's end: " << expected[i];
  const gamerun::Result fromState = gamerun::runGame(gPlayer.state, {{"BORVIK_TIMEOUT_MS", "21000"}});
  std::vector<std::string> stateLines = lines(support::readText(fs::path(fromState.out) / "trace.jsonl"));
  while (!stateLines.empty() && (stateLines.back().find("\"ev\":\"timeout\"") != std::string::npos ||
                                 stateLines.back().find("\"ev\":\"exit\"") != std::string::npos))
    stateLines.pop_back();
  ASSERT_GE(stateLines.size(), 200u) << gPlayer.state;
  ASSERT_LE(stateLines.size(), gPlayer.trace.size()) << gPlayer.state;
  for (size_t i = 0; i < stateLines.size(); ++i)
    ASSERT_EQ(stateLines[i], gPlayer.trace[i]) << "trace line " << i + 1 << " of the state\n" << gPlayer.state;
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Window, LiveRun,
                         testing::Values(LiveCase{"LocalTimeOfDay", nullptr},
                                         LiveCase{"AfternoonWithMilliseconds", "15:27:41.618"},
                                         LiveCase{"Noon", "12:00:00"}),
                         [](const testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

// A state saved in a run begun in the afternoon, loaded in a window's run
// begun at another time (the local time, as the load key does): the loaded
// run goes to the saved moment as the saved run went, line for line.
TEST(LiveRun, AStateLoadedInARunBegunAtAnotherTimeGoesAsItsRunWent) {
  if (!gamerun::haveAssets()) GTEST_SKIP() << "no generated asset set";
  const fs::path dir = headless::scratch("live-load");
  fs::create_directories(dir);
  ASSERT_EQ(playLive("15:27:41.618", dir / "saved.txt", kPresses, kQuitAtNs), 255);
  const std::string state = gPlayer.state;
  const std::vector<std::string> atSave = gPlayer.traceAtSave;
  ASSERT_GT(atSave.size(), 200u);
  ASSERT_EQ(playLive(nullptr, dir / "loaded.txt", {}, kQuitAtNs, state), 255);
  const std::vector<std::string>& atJoin = gPlayer.traceAtJoin;
  ASSERT_GE(atJoin.size(), atSave.size() - 1) << state;
  ASSERT_LE(atJoin.size(), atSave.size()) << state;
  for (size_t i = 0; i < atJoin.size(); ++i) ASSERT_EQ(atJoin[i], atSave[i]) << "trace line " << i + 1;
  fs::remove_all(dir);
}

}  // namespace
