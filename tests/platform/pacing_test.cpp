// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of window pacing: keys that arrive between a window host's pacing points replay exactly headless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "headless_run.h"
#include "hosts/common/recording.h"
#include "platform/internal.h"
#include "session/run.h"
#include "tests/support/on_pc.h"

namespace platform {
namespace {

// A window host stand-in: keys "arrive" at given clocks while it paces time.
struct WallKey {
  uint64_t clock;
  host::PhysicalKey key;
  bool down;
};
std::vector<WallKey> gWall;
size_t gNextWall = 0;

uint64_t wallAdvance(uint64_t untilClock) {
  hosts::recording::keep();
  if (gNextWall < gWall.size() && gWall[gNextWall].clock <= untilClock) {
    const WallKey& k = gWall[gNextWall++];
    host::keyEvent(k.key, k.down);
    return std::max(k.clock, host::now());  // returns early, at the moment the key came
  }
  return untilClock;
}
// The recording as the window host writes it (BORVIK_RECORD).
bool wallStart(const char*) { return hosts::recording::start(); }
void wallFinish(int code) { hosts::recording::finish(code); }
const host::Host kWall = {wallStart, wallAdvance, nullptr, wallFinish};

uint64_t clockAt(double ms) { return uint64_t(ms * kTimerInputClockHz / 1000.0); }

// What the program saw: when it saw each key, and what the key was.
std::vector<std::pair<uint64_t, int>> gSeen;

void see() { gSeen.emplace_back(host::now(), uint8_t(text::readKey())); }

void observer() {
  while (!text::keyPressed()) {  // an input poll: skipped over in chunks
  }
  see();
  see();  // a blocking read
  const uint32_t t = biosTickCount();
  while (biosTickCount() - t < 20) {  // the key comes during this wait
  }
  see();
  Regs r;
  do {
    r.ax = 0x0100;
    interrupt(0x16, r);
  } while (r.zero);
  see();
  for (int frame = 0; frame < 40; ++frame)
    while (!(inPort(kPortInputStatus1) & kInputStatusRetraceBit)) {
    }
  for (int repeat = 0; repeat < 4; ++repeat) {  // a held key repeats
    while (!text::keyPressed()) {
    }
    see();
  }
}

TEST(WindowPacing, KeysBetweenPacingPointsReplayExactlyHeadless) {
  using host::keys::kSpace;
  const host::PhysicalKey a{0x1E}, b{0x30}, c{0x2E}, d{0x20}, e{0x12};
  gWall = {{clockAt(123.4567), a, true},  {clockAt(180.02), a, false},    {clockAt(400.9), b, true},
           {clockAt(420.5), b, false},    {clockAt(900.3), c, true},      {clockAt(960.0), c, false},
           {clockAt(1500.0001), d, true}, {clockAt(1500.2), d, false},    {clockAt(2300.7), e, true},
           {clockAt(3100.25), e, false},  {clockAt(3300.0), kSpace, true}};
  gNextWall = 0;
  gSeen.clear();
  const std::string dir = headless::scratch("pacing").string();
  std::filesystem::create_directories(dir);
  setenv("BORVIK_TIME", "12:00:00", 1);
  setenv("BORVIK_RECORD", (dir + "/keys.txt").c_str(), 1);
  char name[] = "test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(session::runOnWindowHost(1, argv, "test", observer, kWall), 0);
  unsetenv("BORVIK_TIME");
  unsetenv("BORVIK_RECORD");
  const auto windowSeen = gSeen;
  ASSERT_EQ(windowSeen.size(), 8u);
  EXPECT_EQ(windowSeen[0].second, 'a');
  EXPECT_EQ(windowSeen[3].second, 'd');
  EXPECT_EQ(windowSeen[7].second, 'e');

  const std::string script = headless::readText(dir + "/keys.txt");
  // Stamped at the next whole millisecond after the moment each key came.
  EXPECT_NE(script.find("124 hold a 57\n"), std::string::npos) << script;
  gSeen.clear();
  headless::runInProcess(observer, {.env = {{"BORVIK_TIME", "12:00:00"}}, .script = script});
  EXPECT_EQ(gSeen, windowSeen);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
