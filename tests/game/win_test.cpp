// SPDX-License-Identifier: GPL-2.0-or-later
// A whole game won by a planned walk: every enemy beaten by thrown shots, then the ending and its closing lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "game_run.h"
#include "winning_plan.h"

namespace {

using gamerun::Event;
using gamerun::Result;

#define REQUIRE_ASSETS() \
  if (!gamerun::haveAssets()) GTEST_SKIP() << "no generated asset set"

struct Won {
  int throws = 0;  // Insert taps of the planned walk
  Result run;      // the run that played it
};

// Plans the walk after the prefix, whose last key is at prefixEndMs, and plays it.
Won winAfter(const std::string& prefix, double prefixEndMs) {
  Won won;
  const winning::Walk walk = winning::winningWalk({}, prefix);
  const std::string& script = walk.script;
  EXPECT_FALSE(script.empty()) << "no winning walk found: " << walk.failure;
  std::istringstream lines(script.substr(prefix.size()));
  double lastMs = prefixEndMs;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    lastMs = std::atof(line.c_str());
    won.throws += line.ends_with(" insert");
  }
  won.run = gamerun::runGame(script, {{"BORVIK_TIMEOUT_MS", std::to_string(int(lastMs) + 15000)}});
  return won;
}

TEST(Winning, EveryShotLandsWithinReachOfEachEnemysLine) {
  for (const winning::RoomFacts& r : winning::route())
    for (int k = 0; k < 2; ++k)
      for (int f = 1; f <= r.walkLeftLast; ++f)
        EXPECT_LT(std::abs(winning::shotY(r) - (r.baseY[k] + f)), 50) << "room " << r.room << ": y always in reach";
}

void expectEnding(const Result& r, int attr) {
  EXPECT_EQ(r.exitCode, 0);
  const std::vector<std::string> opens = r.opened();
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens.back(), "h1.rvd");
  const std::vector<std::string> lines = r.finalLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Thank You for plaing \"Borvik 2\"");
  EXPECT_EQ(lines[1], "I think to create next game - \"Quilmdrub\"");
  EXPECT_EQ(r.attrAt(1, 1), attr);
  EXPECT_EQ(r.attrAt(1, 2), attr);
}

TEST(Winning, APlannedWalkBeatsAllFourteenEnemiesAndEndsInCyan) {
  REQUIRE_ASSETS();
  const Won won = winAfter(winning::kThroughMenus, 16000);
  const Result& r = won.run;
  expectEnding(r, 3);
  // Every throw clicks at 150 Hz, every hit blips at 400 Hz: the fourteen
  // enemies' hit points add up to 54. The hero was never touched (500 Hz).
  int clicks = 0, hits = 0, touches = 0;
  for (const Event* e : r.events("tone")) {
    if (e->t < 16000) continue;  // the greeting's tone
    clicks += (*e)["hz"] == "150";
    hits += (*e)["hz"] == "400";
    touches += (*e)["hz"] == "500";
  }
  EXPECT_EQ(clicks, won.throws);
  EXPECT_EQ(hits, 54);
  EXPECT_EQ(touches, 0);
}

TEST(Winning, AfterAPromptTheClosingLinesBlinkYellow) {
  REQUIRE_ASSETS();
  // Beaten in room 1 by standing in the patrol, yes at the prompt, then the plan.
  std::string script = winning::kThroughMenus;
  for (int i = 0; i < 13; ++i) script += std::to_string(27000 + 15 * i) + " right\n";
  const Result beaten = gamerun::runGame(script, {{"BORVIK_TIMEOUT_MS", "90000"}});
  double prompt = -1;
  for (const Event* e : beaten.events("text"))
    if ((*e)["s"] == "New Borvik(Y/N)?") prompt = e->t;
  ASSERT_GT(prompt, 27000);
  script += std::to_string(int(prompt) + 100) + " y\n";
  expectEnding(winAfter(script, int(prompt) + 100).run, 142);
}

}  // namespace

// The same trace, line for line, and the same screen at the end.
void expectSameRun(const Result& again, const Result& fresh) {
  EXPECT_EQ(again.exitCode, fresh.exitCode);
  auto lines = [](const Result& r) {
    std::istringstream in(r.traceText);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  };
  const std::vector<std::string> freshLines = lines(fresh), againLines = lines(again);
  ASSERT_FALSE(freshLines.empty());
  for (size_t i = 0; i < std::max(freshLines.size(), againLines.size()); ++i) {
    ASSERT_LT(i, freshLines.size()) << "more lines than the fresh run's: " << againLines[i];
    ASSERT_LT(i, againLines.size()) << "fewer lines than the fresh run's: " << freshLines[i];
    ASSERT_EQ(againLines[i], freshLines[i]) << "trace line " << i + 1;
  }
  EXPECT_EQ(again.finalText, fresh.finalText);
  EXPECT_EQ(again.finalAttr, fresh.finalAttr);
}

// The program's own values start each run as the program was written, as
// when DOS loads it afresh: after a whole game won in this process (every
// room, enemy, shot and the closing animation's extended memory used), a
// second run of the game in the same process gives byte for byte the trace
// and the screen of the same keys in a fresh process. Which keys: through the
// menus into room 1, two throws, a walk to the right until the hero is
// beaten, and "n" at the prompt.
TEST(Winning, ARunAfterAWonGameInTheSameProcessIsAFreshRun) {
  REQUIRE_ASSETS();
  const std::string won = winning::winningScript();
  ASSERT_FALSE(won.empty());
  const std::string keys =
      "1000 space\n15500 enter\n19500 enter\n21000 insert\n23000 insert\n26200 hold right 12000\n39500 n\n";
  const Result fresh = gamerun::runGame(keys);
  ASSERT_EQ(fresh.exitCode, 0);
  // The won game, and the same walk cut off in the middle of a room.
  for (const char* timeoutMs : {"400000", "95000"}) {
    const Result first = headless::runInProcess(game::gameMain,
                                                gamerun::asGame(won, {{"BORVIK_TIMEOUT_MS", timeoutMs}}));
    EXPECT_EQ(first.exitCode, timeoutMs == std::string("400000") ? 0 : 124);
    const Result again = headless::runInProcess(game::gameMain, gamerun::asGame(keys));
    expectSameRun(again, fresh);
  }
}
