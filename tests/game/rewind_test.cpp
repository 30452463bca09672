// Rewinding a run by re-running it: a rewound game, then given keys, ends exactly as a fresh run of the keys finally played.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "game_run.h"
#include "platform/internal.h"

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

bool playerStart(const char*) {
  gPlayer.playing = &gPlayer.before;
  gPlayer.next = 0;
  gPlayer.trace.clear();
  platform::host::traceTo([](std::string_view line) { gPlayer.trace.emplace_back(line); });
  return true;
}

// Each key is handed over in the millisecond before its own, so that the
// machine stamps it at its millisecond.
uint64_t playerAdvance(uint64_t untilClock) {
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

void playerRestart() { gPlayer.trace.clear(); }

void playerLive(uint64_t clock) {
  gPlayer.joinedAtClock = clock;
  gPlayer.playing = &gPlayer.after;
  gPlayer.next = 0;
}

void playerFinish(int) {}

platform::host::Host playerHost() {
  platform::host::Host h{playerStart, playerAdvance, nullptr, playerFinish};
  h.restart = playerRestart;
  h.live = playerLive;
  return h;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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
  gPlayer.before = {{1000, keys::kSpace, true},  {1050, keys::kSpace, false}, {15500, keys::kEnter, true},
                    {15550, keys::kEnter, false}, {19500, keys::kEnter, true}, {19550, keys::kEnter, false},
                    {21000, keys::kInsert, true}, {21050, keys::kInsert, false}, {23000, keys::kInsert, true},
                    {23050, keys::kInsert, false}, {26000, keys::kLeft, true}, {29000, keys::kLeft, false}};
  gPlayer.after = {{26200, keys::kRight, true}, {38200, keys::kRight, false}, {39500, n, true}, {39550, n, false}};
  gPlayer.rewindAtMs = 30000;
  gPlayer.rewindMs = 5000;
  const fs::path dir = fs::temp_directory_path() / ("borvik-rewind-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path previous = fs::current_path();
  fs::current_path(headless::dataDir());
  setenv("BORVIK_TIME", "12:00:00", 1);
  setenv("BORVIK_RECORD", (dir / "keys.txt").c_str(), 1);
  char name[] = "game";
  char* argv[] = {name, nullptr};
  const platform::host::Host host = playerHost();
  const int code = platform::runOnWindowHost(1, argv, "game", game::gameMain, host);
  unsetenv("BORVIK_RECORD");
  unsetenv("BORVIK_TIME");
  fs::current_path(previous);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(gPlayer.rewound);
  EXPECT_EQ(gPlayer.joinedAtClock, clockAtMs(25000));

  const std::string recorded = readFile(dir / "keys.txt");
  std::string played;
  for (const std::string& line : lines(recorded))
    if (!line.empty() && line[0] != '#') played += line + "\n";
  EXPECT_EQ(played, "1000 space\n15500 enter\n19500 enter\n21000 insert\n23000 insert\n26200 hold right 12000\n39500 hold n 1\n");

  const gamerun::Result fresh = gamerun::runGame(recorded);
  EXPECT_EQ(fresh.exitCode, code);
  const std::vector<std::string> expected = lines(readFile(fs::path(fresh.out) / "trace.jsonl"));
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(gPlayer.trace.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(gPlayer.trace[i], expected[i]) << "trace line " << i + 1;
  fs::remove_all(dir);
}

}  // namespace
