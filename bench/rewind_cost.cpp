// SPDX-License-Identifier: GPL-2.0-or-later
// borvik-rewind-cost: the wall time of going back at the end of a whole won game, which re-runs the game from its start.
//
// Usage: borvik-rewind-cost SCRIPT END_MS ROUNDS   (run in the data folder)
//
// Plays SCRIPT (the keys of a won game) on a stand-in for the window host
// that has no wall clock; END_MS virtual milliseconds in, just before the
// game ends, it goes back five seconds, as the rewind key does. The program
// restarts in this process and replays its keys up to that moment at full
// speed; the time from the rewind to the host's joining again is the cost.
// Prints a line "rewound <virtual ms re-run> <wall s>" a round.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/game.h"
#include "hosts/headless/headless.h"
#include "platform/host.h"
#include "session/run.h"

namespace {

constexpr uint64_t kRewindMs = 5000;

uint64_t gRewindAtClock = 0;
bool gRewound = false;
std::chrono::steady_clock::time_point gRewoundAt;
double gCostSeconds = 0;
uint64_t gJoinedClock = 0;

bool start(const char*) { return true; }

uint64_t advance(uint64_t untilClock) {
  if (!gRewound && untilClock >= gRewindAtClock) {
    gRewound = true;
    gRewoundAt = std::chrono::steady_clock::now();
    platform::host::rewindTo(platform::host::now() - kRewindMs * platform::kTimerInputClockHz / 1000);
  }
  return untilClock;
}

void live(uint64_t clock) {
  gCostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - gRewoundAt).count();
  gJoinedClock = clock;
  platform::host::quit();
}

void finish(int) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: borvik-rewind-cost SCRIPT END_MS ROUNDS\n");
    return 2;
  }
  setenv("BORVIK_INPUT", argv[1], 1);
  setenv("BORVIK_TIME", "12:00:00", 1);
  gRewindAtClock = std::strtoull(argv[2], nullptr, 10) * platform::kTimerInputClockHz / 1000;
  const platform::host::Host standIn{
      .start = start, .advance = advance, .refresh = nullptr, .finish = finish, .live = live};
  char name[] = "game";
  char* programArgs[] = {name, nullptr};
  for (int round = 0, rounds = std::atoi(argv[3]); round < rounds; ++round) {
    gRewound = false;
    gCostSeconds = 0;
    session::run(1, programArgs, "game", game::gameMain, {&standIn, &hosts::headless::host()});
    if (!gRewound || gCostSeconds == 0) {
      std::fprintf(stderr, "the game ended before the moment of the rewind\n");
      return 1;
    }
    std::printf("rewound %.3f %.6f\n", double(gJoinedClock) * 1000 / platform::kTimerInputClockHz, gCostSeconds);
  }
  return 0;
}
