// SPDX-License-Identifier: GPL-2.0-or-later
// Test support: the planned winning walk, worked out room by room from probe runs of the game, and cached.
#include "winning_plan.h"
#include "tools/support/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace winning {

namespace fs = std::filesystem;
using headless::Env;

namespace {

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

// The display's refresh: 449 lines of 800 dots at 25.175 MHz; frames of a room
// begin at the retraces, which start at line 412.
constexpr double kRefreshMs = 449.0 * 800.0 / 25175000.0 * 1000.0;
double retraceMs(int64_t k) { return double(k * 449 + 412) * 800.0 / 25175000.0 * 1000.0; }
// The first retrace that starts at or after t.
int64_t retraceAtOrAfter(double t) {
  int64_t k = int64_t(std::floor(t / kRefreshMs)) - 2;
  while (retraceMs(k) < t) ++k;
  return k;
}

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
// Empty when no throw can be found.
std::vector<Key> planRoom(const RoomFacts& r, bool lastRoom) {
  std::vector<Key> plan;
  int hp[2] = {r.hitPoints, r.hitPoints};
  const bool ownHitPossible = std::abs(shotY(r) - r.heroY) < 45;
  auto standing = [&](int k) { return hp[k] > 0; };
  auto touched = [&](int x, int frame) {
    for (int k = 0; k < 2; ++k)
      if (standing(k) && std::abs(enemyX(r, k, frame) - x) < 10) return true;
    return false;
  };
  auto safeSpot = [&](int x) {
    for (int k = 0; k < 2; ++k)
      if (standing(k) && x > r.left[k] - 11 && x < r.right[k] + 11) return false;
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
          if (!safeSpot(back) || (ownHitPossible && std::abs(back - target) < 45)) continue;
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
              at += name == "right" ? 10 : name == "left" ? -10 : 0;
            }
          }
          int hits = 0;
          for (int k = 0; k < 2; ++k) hits += standing(k) && std::abs(enemyX(r, k, landing) - target) < 50;
          if (!clear || hits == 0) continue;
          for (int k = 0; k < 2; ++k)
            if (standing(k) && std::abs(enemyX(r, k, landing) - target) < 50) --hp[k];
          plan.insert(plan.end(), keys.begin(), keys.end());
          x = back;
          next = landing;  // a throw is possible again in the landing's own frame
          thrown = true;
        }
      }
    }
    if (!thrown) return {};
  }
  if (!lastRoom) plan.push_back({walk(x, kLastX, next, &plan), "right"});  // over the edge
  return plan;
}

// The keys of a room whose picture was opened at roomOpenMs: the key of frame g
// is tapped 3 ms before frame g begins; frame 1 ends at the second retrace
// after the room's palette is set, and each later frame lasts one refresh.
std::string scriptFor(const std::vector<Key>& plan, double roomOpenMs, double& lastMs) {
  const int64_t paletteRetrace = retraceAtOrAfter(roomOpenMs + 0.5);
  std::ostringstream s;
  for (const Key& k : plan) {
    lastMs = std::floor(retraceMs(paletteRetrace + k.frame) - 3.0);
    s << int64_t(lastMs) << " " << k.name << "\n";
  }
  return s.str();
}

// The time of the last key of an input script; 0 when it has none.
double lastKeyMs(const std::string& script) {
  double last = 0;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') last = std::atof(line.c_str());
  return last;
}

// The picture of the closing animation, opened once the last enemy has fallen.
constexpr const char* kEndingPicture = "h1.rvd";
// A script's lines once the plan is known to fail: this head, then why.
constexpr const char* kNoWalkHead = "# no winning walk: ";

// Plays the route room by room: each room's start is found in a run that goes
// as far as the plan so far, then its keys are added; the whole walk is then
// played once to the ending. The failure says where it stopped.
Walk planWinningWalk(const Env& env, const std::string& prefix) {
  std::string script = prefix;
  double lastMs = lastKeyMs(prefix);
  for (size_t i = 0; i < std::size(kRoute); ++i) {
    const RoomFacts& room = kRoute[i];
    double opened = -1;
    for (const double wait : {1500.0, 15000.0}) {
      Env probeEnv = env;
      probeEnv.emplace_back("BORVIK_TIMEOUT_MS", std::to_string(int64_t(lastMs + wait)));
      opened = headless::runGame(script, probeEnv).lastOpen(room.picture);
      if (opened > lastMs - 1000) break;
    }
    const std::string where = "room " + std::to_string(room.room) + " (" + room.picture + ")";
    if (opened < lastMs - 1000) return {{}, where + " is not reached by the walk through the rooms before it"};
    const std::vector<Key> plan = planRoom(room, i + 1 == std::size(kRoute));
    if (plan.empty()) return {{}, where + " has no plan"};
    script += "# room " + std::to_string(room.room) + "\n" + scriptFor(plan, opened, lastMs);
  }
  Env endEnv = env;
  endEnv.emplace_back("BORVIK_TIMEOUT_MS", std::to_string(int64_t(lastMs + 15000)));
  if (headless::runGame(script, endEnv).lastOpen(kEndingPicture) < lastMs - 1000)
    return {{},
            "the walk reaches room " + std::to_string(kRoute[std::size(kRoute) - 1].room) + " but not the ending: " +
                kEndingPicture + " is not opened by " + std::to_string(int64_t(lastMs + 15000)) + " ms"};
  return {script, {}};
}

// What the plan depends on: the game binary, the asset set, the prefix and the settings.
std::string cacheKey(const Env& env, const std::string& prefix) {
  std::ostringstream key;
  auto stamp = [&](const fs::path& p) {
    key << p.filename().string() << ' ' << fs::file_size(p) << ' ' << fs::last_write_time(p).time_since_epoch().count()
        << '\n';
  };
  stamp(fs::path(BORVIK_BIN_DIR) / "game");
  for (const auto& entry : fs::directory_iterator(headless::dataDir()))
    if (entry.is_regular_file()) stamp(entry.path());
  key << prefix << '\n';
  for (const auto& [name, value] : env) key << name << '=' << value << '\n';
  return std::to_string(std::hash<std::string>{}(key.str()));
}

}  // namespace

std::span<const RoomFacts> route() { return kRoute; }

int shotY(const RoomFacts& room) { return room.heroY + 127 - 2 * room.reach; }

Walk winningWalk(const Env& env, const std::string& prefix) {
  const fs::path cache = fs::temp_directory_path() / ("borvik-winning-" + cacheKey(env, prefix) + ".txt");
  // One process plans, the others wait for its file.
  const int lock = ::open((cache.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  Walk walk;
  if (fs::exists(cache)) {
    const std::string text = support::readText(cache);
    if (text.rfind(kNoWalkHead, 0) == 0) {
      walk.failure = text.substr(std::string(kNoWalkHead).size());
      while (!walk.failure.empty() && walk.failure.back() == '\n') walk.failure.pop_back();
    } else {
      walk.script = text;
    }
  } else {
    walk = planWinningWalk(env, prefix);
    support::writeText(cache, walk.script.empty() ? kNoWalkHead + walk.failure + "\n" : walk.script);
  }
  if (lock >= 0) ::close(lock);
  if (walk.script.empty() && walk.failure.empty()) walk.failure = "the cached plan " + cache.string() + " is empty";
  return walk;
}

std::string winningScript(const Env& env, const std::string& prefix) { return winningWalk(env, prefix).script; }

}  // namespace winning
