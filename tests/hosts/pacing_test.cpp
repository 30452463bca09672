// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the hosts' advance loop on a wall clock of the test's own: virtual time follows the wall, a key is stamped at the moment it came, a stalled host re-anchors, fast-forward runs it faster.
#include "hosts/common/pacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "hosts/common/fast_forward.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "session/run.h"

namespace hosts {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kWallStartNs = 5'000 * kNsPerMs;  // any origin: only differences count
// A run that goes on past this much wall time has lost its way: the test's host closes it.
constexpr int64_t kGiveUpNs = kWallStartNs + 20'000 * kNsPerMs;

// The test's host: a wall clock that moves only when the host sleeps (or
// stalls), and one key that comes at a chosen wall moment.
struct FakeHost {
  int64_t wallNs = kWallStartNs;
  int64_t keyAtNs = 0;     // the key comes at this wall moment
  int64_t stallAtNs = -1;  // at this wall moment the host stalls...
  int64_t stallNs = 0;     // ...for this long, without sleeping
  bool keyTaken = false;
  bool sleepTakesKey = false;  // the window's way (the event ends the sleep and is handled); else the page's
  int64_t sleptNs = 0;
  int64_t fastFromNs = -1;   // fast-forward is held from this wall moment...
  int64_t fastUntilNs = -1;  // ...until this one
};
FakeHost gHost;
Pacer gPacer;
FastForward gFast;  // the pacer's clock

bool keyDue() { return !gHost.keyTaken && gHost.wallNs >= gHost.keyAtNs; }

bool sendKey() {
  gHost.keyTaken = true;
  platform::host::keyEvent(platform::host::keys::kSpace, true);
  platform::host::keyEvent(platform::host::keys::kSpace, false);
  return true;
}

bool takeEvents() {
  if (gHost.stallAtNs >= 0 && gHost.wallNs >= gHost.stallAtNs) {
    gHost.wallNs += gHost.stallNs;  // the host was busy elsewhere
    gHost.stallAtNs = -1;
  }
  return keyDue() && sendKey();
}

bool sleep(int ms) {
  if (gHost.wallNs > kGiveUpNs) platform::host::quit();
  int64_t until = gHost.wallNs + gFast.wallMs(ms) * kNsPerMs;
  if (!gHost.keyTaken && gHost.keyAtNs < until) until = std::max(gHost.wallNs, gHost.keyAtNs);  // the key wakes it
  // Fast-forward's key goes down or up at its own moment, during the sleep.
  for (const auto& [at, on] : {std::pair{gHost.fastFromNs, true}, std::pair{gHost.fastUntilNs, false}})
    if (at > gHost.wallNs && at <= until) gFast.set(on, at);
  gHost.sleptNs += until - gHost.wallNs;
  gHost.wallNs = until;
  return gHost.sleepTakesKey && keyDue() && sendKey();
}

void feedAudio(uint64_t) {}

constexpr PacingHooks kHooks{.takeEvents = takeEvents, .sleep = sleep, .feedAudio = feedAudio};
constexpr PacingLimits kLimits{.maxLagNs = 50 * kNsPerMs,
                               .maxLeadNs = 10 * kNsPerMs,
                               .maxSleepNs = 20 * kNsPerMs,
                               .glanceIntervalNs = 2 * kNsPerMs,
                               .catchUpOnKey = false};

bool start(const char*) { return true; }
uint64_t advance(uint64_t untilClock) { return gPacer.advance(untilClock, kHooks, gFast.limits(kLimits)); }
void finish(int) {}
constexpr platform::host::Host kFakeWindow{start, advance, nullptr, finish};

// The program: waits for a key and notes the virtual time it came at.
uint64_t gKeyClock = 0;
void waitForKey() {
  platform::text::readKey();
  gKeyClock = platform::host::now();
}

double msOf(uint64_t clock) { return double(clock) * 1000.0 / platform::kTimerInputClockHz; }

// Runs the program on the test's host; returns its exit code.
int runWaiting(const FakeHost& host) {
  gHost = host;
  gPacer = Pacer{};
  gFast = FastForward{};
  gPacer.wallClock = [] { return gFast.clockNs(gHost.wallNs); };
  gKeyClock = 0;
  char name[] = "pacing";
  char* argv[] = {name, nullptr};
  // A paced host starts at the local time of day unless told: the timer's
  // ticks, and so the virtual time the host first sees, would follow the clock
  // on the wall of whoever runs the test.
  setenv("BORVIK_TIME", "12:00:00", 1);
  const int code = session::run(1, argv, "pacing", waitForKey, {&kFakeWindow, &kFakeWindow});
  unsetenv("BORVIK_TIME");
  return code;
}

struct KeyCase {
  const char* name;
  bool sleepTakesKey;
  int64_t keyAfterMs;
};

class PacedKey : public testing::TestWithParam<KeyCase> {};

// The key is stamped at the next whole virtual millisecond after the wall
// moment it came (from the start of the run), and the host slept about the
// whole wait rather than spinning.
TEST_P(PacedKey, ComesAtTheVirtualTimeOfItsWallMoment) {
  FakeHost host;
  host.keyAtNs = kWallStartNs + GetParam().keyAfterMs * kNsPerMs;
  host.sleepTakesKey = GetParam().sleepTakesKey;
  ASSERT_EQ(runWaiting(host), 0);
  const double keyMs = msOf(gKeyClock);
  EXPECT_GE(keyMs, double(GetParam().keyAfterMs));
  EXPECT_LE(keyMs, double(GetParam().keyAfterMs) + 2.0) << "a key answered later than a millisecond after it came";
  EXPECT_GE(gHost.sleptNs, (GetParam().keyAfterMs - 11) * kNsPerMs) << "the host did not sleep out the wait";
}

INSTANTIATE_TEST_SUITE_P(Hosts, PacedKey,
                         testing::Values(KeyCase{"WindowEventEndsTheSleep", true, 300},
                                         KeyCase{"PageKeyTakenAfterTheSleep", false, 300},
                                         KeyCase{"WindowLongWait", true, 2750}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// A host that stalls for two seconds does not race virtual time through them
// afterwards: it re-anchors, so a key 100 ms after the stall comes about 100 ms
// of virtual time after the stall began, not 2.1 s.
TEST(Pacing, StalledHostReanchorsInsteadOfRacing) {
  FakeHost host;
  host.stallAtNs = kWallStartNs + 200 * kNsPerMs;
  host.stallNs = 2'000 * kNsPerMs;
  host.keyAtNs = host.stallAtNs + host.stallNs + 100 * kNsPerMs;
  host.sleepTakesKey = true;
  ASSERT_EQ(runWaiting(host), 0);
  const double keyMs = msOf(gKeyClock);
  EXPECT_GE(keyMs, 300.0 - 1.0);
  EXPECT_LE(keyMs, 300.0 + 60.0) << "virtual time raced through the stall";
}

struct FastCase {
  const char* name;
  int64_t heldFromMs, heldUntilMs;  // wall ms from the start, -1: never
  int64_t keyAfterMs;               // wall ms from the start
  double wantKeyMs;                 // worked out by hand: the wall's spans, held ones eight times as long
};

class FastForwarded : public testing::TestWithParam<FastCase> {};

// While fast-forward is held, virtual time runs eight times as fast as the
// wall clock, and on at the normal pace once it is let go, with no jump where
// the rate changes: a key comes at the virtual time its wall moment has on
// that clock.
TEST_P(FastForwarded, KeyComesAtTheVirtualTimeOfTheFasterClock) {
  const FastCase& c = GetParam();
  FakeHost host;
  host.keyAtNs = kWallStartNs + c.keyAfterMs * kNsPerMs;
  host.fastFromNs = c.heldFromMs < 0 ? -1 : kWallStartNs + c.heldFromMs * kNsPerMs;
  host.fastUntilNs = c.heldUntilMs < 0 ? -1 : kWallStartNs + c.heldUntilMs * kNsPerMs;
  host.sleepTakesKey = true;
  ASSERT_EQ(runWaiting(host), 0);
  const double keyMs = msOf(gKeyClock);
  EXPECT_GE(keyMs, c.wantKeyMs - 1.0);
  // Held, virtual time may lead the faster clock by the limits' lead, eight times as long.
  const double leadMs = c.heldFromMs < 0 ? 2.0 : double(kLimits.maxLeadNs * kFastForwardRate / kNsPerMs) + 2.0;
  EXPECT_LE(keyMs, c.wantKeyMs + leadMs);
}

INSTANTIATE_TEST_SUITE_P(Hosts, FastForwarded,
                         testing::Values(FastCase{"NeverHeld", -1, -1, 300, 300.0},
                                         FastCase{"HeldUpToTheKey", 100, -1, 300, 100.0 + 200.0 * 8},
                                         FastCase{"LetGoBeforeTheKey", 100, 200, 300, 100.0 + 100.0 * 8 + 100.0}),
                         [](const testing::TestParamInfo<FastCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hosts
