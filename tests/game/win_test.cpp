// A whole game won by a planned walk: every enemy beaten by thrown shots, then the ending and its closing lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "game_run.h"

namespace {

using gamerun::Event;
using gamerun::Result;

// What the plan knows of each room, typed from the room table: the picture
// whose opening marks the room's start, the hero's line, the shot's reach,
// and for each enemy its hit points, patrol (right, left) and drawing line.
struct RoomFacts {
  int room;
  const char* picture;
  int heroY, reach;
  int hitPoints;
  int right[2], left[2];
  int baseY[2];
  int walkLeftLast;
};
const RoomFacts kRoute[] = {
    {1, "kel13.kel", 75, 50, 3, {300, 200}, {70, 60}, {85, 85}, 8},
    {4, "kel10.kel", 110, 90, 4, {220, 200}, {60, 70}, {30, 38}, 4},
    {5, "kel9.kel", 117, 50, 3, {220, 200}, {60, 70}, {137, 137}, 8},
    {3, "kel7.kel", 100, 50, 3, {300, 200}, {60, 70}, {120, 120}, 8},
    {2, "kel8.kel", 90, 50, 5, {300, 200}, {70, 60}, {100, 100}, 4},
    {6, "kel6.kel", 140, 90, 4, {220, 200}, {60, 70}, {50, 50}, 4},
    {7, "kel4.kel", 120, 50, 5, {220, 200}, {80, 70}, {120, 120}, 4},
};

constexpr int kFlightFrames = 64;  // a throw in frame F lands in frame F + 64
constexpr int kEntryX = 20;
constexpr int kLastX = 320;

// Where enemy k (0 or 1) stands after its u-th patrol update: one pixel a
// frame between one pixel beyond each turning point; enemy 1 sets off left
// from its right end, enemy 2 right from its left end.
int enemyX(const RoomFacts& r, int k, int u) {
  const int length = r.right[k] - r.left[k] + 1;
  const int p = (u - 1) % (2 * length);
  const bool firstLeg = p < length;
  const int leg = firstLeg ? p : p - length;
  const bool goingLeft = (k == 0) == firstLeg;
  return goingLeft ? r.right[k] - 1 - leg : r.left[k] + 1 + leg;
}

struct Key {
  int frame;  // frame of the room whose key step takes it
  const char* name;
};

// The plan of one room. The hero enters at x 20. While enemies stand, he waits
// on a spot no patrol comes within 10 pixels of; when a throw from some x
// would land beside a standing enemy while he is back on a safe spot at
// least 45 pixels from the landing point, and no enemy is near him on the
// way, he walks there, throws, and walks back. With both enemies down he
// walks out over the right edge (the last room ends with the last fall).
struct RoomPlan {
  std::vector<Key> keys;
  int throws = 0;
};

RoomPlan planRoom(const RoomFacts& r, bool lastRoom) {
  RoomPlan plan;
  int hp[2] = {r.hitPoints, r.hitPoints};
  const int shotY = r.heroY + 127 - 2 * r.reach;  // where every shot lands
  for (int k = 0; k < 2; ++k)
    for (int f = 1; f <= r.walkLeftLast; ++f)
      EXPECT_LT(std::abs(shotY - (r.baseY[k] + f)), 50) << "room " << r.room << ": y always in reach";
  const bool ownHitPossible = std::abs(shotY - r.heroY) < 45;

  auto standing = [&](int k) { return hp[k] > 0; };
  auto touched = [&](int x, int frame) {
    for (int k = 0; k < 2; ++k)
      if (standing(k) && std::abs(enemyX(r, k, frame) - x) < 10) return true;
    return false;
  };
  auto safeSpot = [&](int x) {
    for (int k = 0; k < 2; ++k) {
      if (!standing(k)) continue;
      if (x > r.left[k] - 1 - 10 && x < r.right[k] + 1 + 10) return false;
    }
    return true;
  };
  // Keys from x to target, one a frame from frame f; returns the frame after.
  auto walk = [&](int& x, int target, int f, std::vector<Key>* keys) {
    for (; x != target; ++f) {
      if (keys) keys->push_back({f, target > x ? "right" : "left"});
      x += target > x ? 10 : -10;
    }
    return f;
  };

  int x = kEntryX;
  int next = 2;  // the first frame whose key the script can time
  while (standing(0) || standing(1)) {
    bool thrown = false;
    for (int start = next; start < next + 4000 && !thrown; ++start) {
      if (touched(x, start)) break;  // waiting here is never touched: safe spots only
      for (int target = kEntryX; target <= kLastX && !thrown; target += 10) {
        for (int back = kEntryX; back <= kLastX && !thrown; back += 10) {
          if (!safeSpot(back)) continue;
          // Hero positions frame by frame: before each frame's key.
          std::vector<Key> keys;
          int hx = x;
          int f = walk(hx, target, start, &keys);
          const int throwFrame = f;
          keys.push_back({f++, "insert"});
          f = walk(hx, back, f, &keys);
          const int landing = throwFrame + kFlightFrames;
          if (f > landing) continue;
          bool clear = true;
          int at = x;
          size_t nextKey = 0;
          for (int g = start; g <= landing && clear; ++g) {
            clear = !touched(at, g);
            if (nextKey < keys.size() && keys[nextKey].frame == g) {
              const std::string name = keys[nextKey++].name;
              if (name == "right") at += 10;
              if (name == "left") at -= 10;
            }
          }
          if (!clear) continue;
          if (ownHitPossible && std::abs(back - target) < 45) continue;
          int hits = 0;
          for (int k = 0; k < 2; ++k) hits += standing(k) && std::abs(enemyX(r, k, landing) - target) < 50;
          if (hits == 0) continue;
          for (int k = 0; k < 2; ++k)
            if (standing(k) && std::abs(enemyX(r, k, landing) - target) < 50) --hp[k];
          plan.keys.insert(plan.keys.end(), keys.begin(), keys.end());
          ++plan.throws;
          x = back;
          next = landing;  // a throw is possible again in the landing's own frame
          thrown = true;
        }
      }
    }
    if (!thrown) {
      ADD_FAILURE() << "room " << r.room << ": no throw found";
      return plan;
    }
  }
  if (!lastRoom) {
    const int f = walk(x, kLastX, next, &plan.keys);
    plan.keys.push_back({f, "right"});  // over the edge
  }
  return plan;
}

// The script of keys for a room whose palette went up at retrace paletteRetrace:
// frame 1 ends at the second retrace after it and each later frame lasts one
// refresh, so the key of frame g is tapped 3 to 4 ms before frame g begins.
std::string scriptFor(const RoomPlan& plan, int64_t paletteRetrace, double& lastMs) {
  std::ostringstream s;
  for (const Key& k : plan.keys) {
    lastMs = std::floor(gamerun::retraceMs(paletteRetrace + k.frame) - 3.0);
    s << int64_t(lastMs) << " " << k.name << "\n";
  }
  return s.str();
}

// The retrace at which the palette of the last visit of a room went up.
int64_t paletteRetraceOf(const Result& r, const std::string& picture) {
  double t = -1;
  for (const Event* e : r.events("open"))
    if ((*e)["name"] == picture) t = e->t;
  return t < 0 ? -1 : gamerun::retraceAtOrAfter(t + 0.5);
}

// Refreshes from the end of a room's last frame to the next room's palette:
// the mode switch and the loading take a few; a wrong guess costs one more run.
constexpr int64_t kRoomChangeRefreshes = 2;

struct Route {
  std::string script;
  int throws = 0;
  Result run;  // the run that played the whole route
};

// Plans the route after the given keys. Where each room begins is first
// guessed from the exit before it; a run of the whole plan shows where the
// rooms really began, and the plan is redone from the first wrong guess on.
Route winningRoute(const std::string& prefix, double prefixEndMs) {
  constexpr size_t kRooms = std::size(kRoute);
  std::vector<int64_t> seen(kRooms, -1);
  Route route;
  for (int attempt = 0; attempt <= int(kRooms) + 1; ++attempt) {
    route.script = prefix;
    route.throws = 0;
    double lastMs = prefixEndMs;
    std::vector<int64_t> used(kRooms, -1);
    int64_t guess = -1;
    for (size_t i = 0; i < kRooms; ++i) {
      used[i] = seen[i] >= 0 ? seen[i] : guess;
      if (used[i] < 0) break;  // the first room's start is not known yet
      const RoomPlan plan = planRoom(kRoute[i], i + 1 == kRooms);
      route.throws += plan.throws;
      route.script += "# room " + std::to_string(kRoute[i].room) + "\n" + scriptFor(plan, used[i], lastMs);
      const int exitFrame = plan.keys.empty() ? 0 : plan.keys.back().frame;
      guess = used[i] + 1 + exitFrame + kRoomChangeRefreshes;
    }
    route.run = gamerun::runGame(route.script, {{"BORVIK_TIMEOUT_MS", std::to_string(int(lastMs) + 15000)}});
    bool planned = true;
    for (size_t i = 0; i < kRooms && planned; ++i) {
      const int64_t actual = paletteRetraceOf(route.run, kRoute[i].picture);
      if (actual == used[i]) continue;
      if (actual < 0) break;  // not reached: an earlier room went wrong
      seen[i] = actual;
      for (size_t j = i + 1; j < kRooms; ++j) seen[j] = -1;
      planned = false;
    }
    if (planned) return route;
  }
  ADD_FAILURE() << "the rooms' starts were not found";
  return route;
}

#define REQUIRE_ASSETS() \
  if (!gamerun::haveAssets()) GTEST_SKIP() << "no generated asset set"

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
  const Route route = winningRoute("500 space\n15000 enter\n16000 enter\n", 16000);
  const Result& r = route.run;
  const int throws = route.throws;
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
  EXPECT_EQ(clicks, throws);
  EXPECT_EQ(hits, 54);
  EXPECT_EQ(touches, 0);
}

TEST(Winning, AfterAPromptTheClosingLinesBlinkYellow) {
  REQUIRE_ASSETS();
  // Beaten in room 1 by standing in the patrol, yes at the prompt, then the plan.
  std::string script = "500 space\n15000 enter\n16000 enter\n";
  for (int i = 0; i < 13; ++i) script += std::to_string(27000 + 15 * i) + " right\n";
  const Result beaten = gamerun::runGame(script, {{"BORVIK_TIMEOUT_MS", "90000"}});
  double prompt = -1;
  for (const Event* e : beaten.events("text"))
    if ((*e)["s"] == "New Borvik(Y/N)?") prompt = e->t;
  ASSERT_GT(prompt, 27000);
  script += std::to_string(int(prompt) + 100) + " y\n";
  expectEnding(winningRoute(script, int(prompt) + 100).run, 142);
}

}  // namespace
