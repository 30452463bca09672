// SPDX-License-Identifier: GPL-2.0-or-later
// Rewinding a run by re-running it: a rewound game, then given keys, ends exactly as a fresh run of the keys finally played.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "game_run.h"
#include "headless_run.h"
#include "hosts/common/recording.h"
#include "platform/host.h"
#include "session/run.h"
#include "session/state.h"
#include "session/trace_text.h"
#include "state_text.h"
#include "tools/support/files.h"

namespace {

namespace fs = std::filesystem;
using platform::host::PhysicalKey;
namespace keys = platform::host::keys;

// A key going down or up at a virtual millisecond.
struct Press {
  uint64_t ms;
  PhysicalKey key;
  bool down;
};

uint64_t clockAtMs(uint64_t ms) { return (ms * platform::kTimerInputClockHz + 999) / 1000; }

// A stand-in for a window host without a wall clock: the player's keys
// arrive at their moments; at rewindAtMs (once) the player goes back
// rewindMs, and from the moment the run joins again plays the keys after.
struct Player {
  std::vector<Press> before, after;
  uint64_t rewindAtMs = 0, rewindMs = 0;
  std::vector<Press>* playing = nullptr;
  size_t next = 0;
  bool rewound = false;
  uint64_t joinedAtClock = 0;
  std::vector<std::string> trace;  // of the run as it is now
};
Player gPlayer;

// The recording as the window host writes it (BORVIK_RECORD), rewinds and all.
bool playerStart(const char*) {
  if (!hosts::recording::start()) return false;
  gPlayer.playing = &gPlayer.before;
  gPlayer.next = 0;
  gPlayer.trace.clear();
  session::trace::linesTo([](std::string_view line) { gPlayer.trace.emplace_back(line); });
  return true;
}

// Each key is handed over in the millisecond before its own, so that the
// machine stamps it at its millisecond.
uint64_t playerAdvance(uint64_t untilClock) {
  hosts::recording::keep();
  if (!gPlayer.rewound && untilClock >= clockAtMs(gPlayer.rewindAtMs)) {
    gPlayer.rewound = true;
    platform::host::rewindTo(clockAtMs(gPlayer.rewindAtMs - gPlayer.rewindMs));
  }
  std::vector<Press>& keys = *gPlayer.playing;
  if (gPlayer.next < keys.size() && untilClock >= clockAtMs(keys[gPlayer.next].ms - 1)) {
    const Press& p = keys[gPlayer.next++];
    platform::host::keyEvent(p.key, p.down);
    return std::max(clockAtMs(p.ms - 1), platform::host::now());
  }
  return untilClock;
}

void playerRestart() {
  hosts::recording::restart();
  gPlayer.trace.clear();
}

void playerLive(uint64_t clock) {
  gPlayer.joinedAtClock = clock;
  gPlayer.playing = &gPlayer.after;
  gPlayer.next = 0;
}

void playerFinish(int code) { hosts::recording::finish(code); }

platform::host::Host playerHost() {
  platform::host::Host h{playerStart, playerAdvance, nullptr, playerFinish};
  h.restart = playerRestart;
  h.live = playerLive;
  return h;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// Into room 1 with two throws; at 30 s, five seconds back (to 25 s), so the
// walk left begun at 26 s is forgotten; then the walk to the right until the
// hero is beaten, and "n" at the prompt (still down when the game ends). The
// recording is the keys before 25 s and those after, and a fresh headless run
// of it gives the rewound run's trace line for line.
TEST(Rewind, ARewoundRunThenGivenKeysEndsAsAFreshRunOfTheFinalKeys) {
  if (!gamerun::haveAssets()) GTEST_SKIP() << "no generated asset set";
  const PhysicalKey n{0x31};
  gPlayer = {};
  gPlayer.before = {{1000, keys::kSpace, true},    {1050, keys::kSpace, false},   {15500, keys::kEnter, true},
                    {15550, keys::kEnter, false},  {19500, keys::kEnter, true},   {19550, keys::kEnter, false},
                    {21000, keys::kInsert, true},  {21050, keys::kInsert, false}, {23000, keys::kInsert, true},
                    {23050, keys::kInsert, false}, {26000, keys::kLeft, true},    {29000, keys::kLeft, false}};
  gPlayer.after = {{26200, keys::kRight, true}, {38200, keys::kRight, false}, {39500, n, true}, {39550, n, false}};
  gPlayer.rewindAtMs = 30000;
  gPlayer.rewindMs = 5000;
  const fs::path dir = headless::scratch("rewind");
  fs::create_directories(dir);
  const fs::path previous = fs::current_path();
  fs::current_path(headless::dataDir());
  setenv("BORVIK_TIME", "12:00:00", 1);
  setenv("BORVIK_RECORD", (dir / "keys.txt").c_str(), 1);
  char name[] = "game";
  char* argv[] = {name, nullptr};
  const platform::host::Host host = playerHost();
  const int code = session::run(1, argv, "game", game::gameMain, {&host, &host});
  unsetenv("BORVIK_RECORD");
  unsetenv("BORVIK_TIME");
  fs::current_path(previous);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(gPlayer.rewound);
  EXPECT_EQ(gPlayer.joinedAtClock, clockAtMs(25000));

  const std::string recorded = support::readText(dir / "keys.txt");
  std::string played;
  for (const std::string& line : lines(recorded))
    if (!line.empty() && line[0] != '#') played += line + "\n";
  EXPECT_EQ(
      played,
      "1000 space\n15500 enter\n19500 enter\n21000 insert\n23000 insert\n26200 hold right 12000\n39500 hold n 1\n");

  const gamerun::Result fresh = gamerun::runGame(recorded);
  EXPECT_EQ(fresh.exitCode, code);
  const std::vector<std::string> expected = lines(support::readText(fs::path(fresh.out) / "trace.jsonl"));
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(gPlayer.trace.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(gPlayer.trace[i], expected[i]) << "trace line " << i + 1;
  fs::remove_all(dir);
}

}  // namespace

namespace {

// What a run showed at a moment: its trace so far, its text screen and its picture.
struct Moment {
  std::vector<std::string> trace;
  std::string text;
  uint64_t picture = 0;
  uint64_t clock = 0;
};
Moment now() {
  Moment m;
  m.trace = gPlayer.trace;
  m.text.assign(reinterpret_cast<const char*>(platform::host::textCells()), 80 * 25 * 2);
  m.picture = platform::host::displayHash();
  m.clock = platform::host::now();
  return m;
}

// A saving run: the player's keys, the state taken at saveAtMs, then the window closed.
uint64_t gSaveAtMs = 0;
std::string gSaved;
Moment gAtSave, gAtLoad;

uint64_t savingAdvance(uint64_t untilClock) {
  if (untilClock >= clockAtMs(gSaveAtMs)) {
    gSaved = session::stateOfRun();
    gAtSave = now();
    platform::host::quit();
  }
  return playerAdvance(untilClock);
}
void loadedLive(uint64_t) {
  gAtLoad = now();
  platform::host::quit();
}

int runGameOn(const platform::host::Host& host, const std::vector<std::pair<const char*, std::string>>& env) {
  const fs::path previous = fs::current_path();
  fs::current_path(headless::dataDir());
  setenv("BORVIK_TIME", "12:00:00", 1);
  for (const auto& [name, value] : env) setenv(name, value.c_str(), 1);
  char name[] = "game";
  char* argv[] = {name, nullptr};
  const int code = session::run(1, argv, "game", game::gameMain, {&host, &host});
  for (const auto& [name, value] : env) unsetenv(name);
  unsetenv("BORVIK_TIME");
  fs::current_path(previous);
  return code;
}

}  // namespace

// A state saved in room 1, loaded: the run joins at the saved moment with the
// same trace, text screen and picture; and the state file plays as an input
// script. A state of another program, or of a data set whose file differs,
// is refused with one line and exit code 2 before anything runs.
TEST(Rewind, AStateLoadsToTheSameMomentAndIsRefusedForOtherData) {
  if (!gamerun::haveAssets()) GTEST_SKIP() << "no generated asset set";
  gPlayer = {};
  gPlayer.before = {{1000, keys::kSpace, true},   {1050, keys::kSpace, false},  {15500, keys::kEnter, true},
                    {15550, keys::kEnter, false}, {19500, keys::kEnter, true},  {19550, keys::kEnter, false},
                    {21000, keys::kRight, true},  {23500, keys::kRight, false}, {24000, keys::kInsert, true}};
  gPlayer.rewindAtMs = ~uint64_t(0) / 2000;  // never
  gSaveAtMs = 24321;
  platform::host::Host saving = playerHost();
  saving.advance = savingAdvance;
  EXPECT_EQ(runGameOn(saving, {}), 255);
  ASSERT_FALSE(gSaved.empty());
  // The state's time: the next whole millisecond after the time reached, at most a frame before the save.
  ASSERT_EQ(gSaved.find("# Borvik 2 state\n# program game\n# time "), 0u) << gSaved;
  const uint64_t savedMs = std::stoull(gSaved.substr(gSaved.find("# time ") + 7));
  EXPECT_LE(savedMs, gSaveAtMs);
  EXPECT_GT(savedMs + 15, gSaveAtMs);
  // The data files opened so far; the first of them is changed below.
  const size_t fileLine = gSaved.find("\n# file ");
  ASSERT_NE(fileLine, std::string::npos) << gSaved;
  const std::string firstFile = gSaved.substr(fileLine + 8, gSaved.find(' ', fileLine + 8) - fileLine - 8);

  const fs::path dir = headless::scratch("state");
  fs::create_directories(dir);
  std::ofstream(dir / "room1.state") << gSaved;
  gPlayer = {};
  platform::host::Host loading = playerHost();
  loading.live = loadedLive;
  EXPECT_EQ(runGameOn(loading, {{"BORVIK_LOAD", (dir / "room1.state").string()}}), 255);
  EXPECT_EQ(gAtLoad.clock, clockAtMs(savedMs));
  EXPECT_GE(gAtLoad.clock, gAtSave.clock);
  EXPECT_EQ(gAtLoad.picture, gAtSave.picture);
  EXPECT_TRUE(gAtLoad.text == gAtSave.text) << "the text screens differ";
  ASSERT_EQ(gAtLoad.trace.size(), gAtSave.trace.size());
  for (size_t i = 0; i < gAtSave.trace.size(); ++i)
    ASSERT_EQ(gAtLoad.trace[i], gAtSave.trace[i]) << "trace line " << i + 1;

  // As an input script, the state plays the same way up to its moment (and on, headless).
  const gamerun::Result replayed = gamerun::runGame(gSaved, {{"BORVIK_TIMEOUT_MS", std::to_string(savedMs + 1000)}});
  const std::vector<std::string> replayedLines = lines(support::readText(fs::path(replayed.out) / "trace.jsonl"));
  ASSERT_GE(replayedLines.size(), gAtSave.trace.size());
  for (size_t i = 0; i < gAtSave.trace.size(); ++i)
    ASSERT_EQ(replayedLines[i], gAtSave.trace[i]) << "trace line " << i + 1;

  // Refusals: another program's state, and a data set with one of the files changed by a byte.
  const fs::path data = dir / "data";
  fs::copy(headless::dataDir(), data, fs::copy_options::recursive);
  {
    std::fstream changed(data / firstFile, std::ios::binary | std::ios::in | std::ios::out);
    changed.seekg(200);
    const char was = char(changed.get());
    changed.seekp(200);
    changed.put(char(was ^ 0x5a));
  }
  std::string intro = testing_support::openedState(gSaved);
  intro.replace(intro.find("# program game"), 14, "# program intro");
  intro = testing_support::closedState(intro);
  std::ofstream(dir / "intro.state") << intro;
  const struct {
    const char* state;
    const char* folder;
    std::string line;
  } kCases[] = {
      {"intro.state", "", "intro.state: a state of intro, not of game\n"},
      {"room1.state", "data", "room1.state: a state of another data set (" + firstFile + " differs)\n"},
  };
  for (const auto& c : kCases) {
    const fs::path folder = *c.folder ? data : headless::dataDir();
    const std::string command = "cd '" + folder.string() + "' && BORVIK_HOST=headless BORVIK_LOAD='" +
                                (dir / c.state).string() + "' '" + BORVIK_BIN_DIR + "/game' >/dev/null 2>'" +
                                (dir / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.state;
    const std::string err = support::readText(dir / "err.txt");
    EXPECT_EQ(err.substr(err.find_last_of('/') + 1), c.line);
  }
  fs::remove_all(dir);
}

namespace {

// The replay's looks at the host: the clocks it was at, and the one at which the host quits.
std::vector<uint64_t> gLooks;
size_t gQuitAtLook = 0;
void quittingCatchUp(uint64_t clock) {
  gLooks.push_back(clock);
  if (gLooks.size() == gQuitAtLook) platform::host::quit();
}
void neverLive(uint64_t) { ADD_FAILURE() << "the run joined though the window had quit"; }

}  // namespace

// A loaded state fifty virtual minutes on replays at full speed, and all the
// while the host is asked to look at its events, at every refresh (70 a
// virtual second); quitting there ends the run at once, long before the
// state's time (the window's quit key and close had done nothing until the
// replay was over).
TEST(Rewind, ALoadedStatesReplayCanBeQuitAtOnce) {
  if (!gamerun::haveAssets()) GTEST_SKIP() << "no generated asset set";
  constexpr uint64_t kStateMs = 50 * 60 * 1000;
  const fs::path dir = headless::scratch("replay-quit");
  fs::create_directories(dir);
  ASSERT_TRUE(support::writeText(dir / "long.state",
                                 testing_support::closedState("# Borvik 2 state\n# program game\n# time " +
                                                              std::to_string(kStateMs) + "\n1000 space\n")));
  gPlayer = {};
  gPlayer.rewindAtMs = ~uint64_t(0) / 2000;  // never
  platform::host::Host host = playerHost();
  host.live = neverLive;
  host.catchingUp = quittingCatchUp;
  gLooks.clear();
  gQuitAtLook = 140;  // two virtual seconds in
  EXPECT_EQ(runGameOn(host, {{"BORVIK_LOAD", (dir / "long.state").string()}}), 255);
  ASSERT_EQ(gLooks.size(), gQuitAtLook);
  for (size_t i = 1; i < gLooks.size(); ++i) ASSERT_GT(gLooks[i], gLooks[i - 1]);
  // A refresh each 1/70.086 s: the 140th falls just before two virtual seconds.
  EXPECT_LT(gLooks.back(), clockAtMs(2000));
  EXPECT_GT(gLooks.back(), clockAtMs(1900));
  fs::remove_all(dir);
}
