// SPDX-License-Identifier: GPL-2.0-or-later
// Display mode, the DAC, the tick-paced fades (also across midnight), guarded allocation and the fatal stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "tests/support/on_pc.h"

namespace {

using Dac = std::array<uint8_t, platform::kDacBytes>;

Dac currentDac() {
  Dac d;
  std::copy_n(platform::host::dac(), d.size(), d.begin());
  return d;
}

TEST(Display, OpenGraphicsNeedsTheDisplayCombinationCall) {
  struct Case {
    const char* vga;
    bool opens;
    uint8_t mode;
  };
  for (const Case& c : {Case{"1", true, platform::kModeVga320x200}, Case{"0", false, platform::kModeText80x25}}) {
    SCOPED_TRACE(c.vga);
    static bool opened;
    static uint8_t mode;
    static Dac dac;
    const auto run = headless::runInProcess(
        [] {
          std::fill(std::begin(screen::CurrentPalette.rgb), std::end(screen::CurrentPalette.rgb), 40);
          opened = screen::openGraphics();
          mode = platform::host::videoMode();
          dac = currentDac();
        },
        {.env = {{"BORVIK_VGA", c.vga}}, .folder = headless::scratch("screen")});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(opened, c.opens);
    EXPECT_EQ(mode, c.mode);
    if (c.opens) {
      EXPECT_EQ(dac, Dac{}) << "a black palette";
    }
  }
}

TEST(Display, SetPaletteShowsThePaletteAtOnceAndCloseGraphicsReturnsToText) {
  static Dac shown;
  static uint8_t modeAfter;
  const auto run = headless::runInProcess(
      [] {
        screen::openGraphics();
        for (int i = 0; i < 768; ++i) screen::CurrentPalette.rgb[i] = uint8_t((i * 11) % 64);
        screen::setPalette();
        shown = currentDac();
        screen::closeGraphics();
        modeAfter = platform::host::videoMode();
      },
      {.folder = headless::scratch("screen")});
  ASSERT_EQ(run.exitCode, 0);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(shown[size_t(i)], (i * 11) % 64) << i;
  EXPECT_EQ(modeAfter, platform::kModeText80x25);
}

// A fade out and a fade in, one step a tick, from a palette of 63 in every
// entry, whose 64 steps show 64 different tables (63, 62, ... 0 and back).
struct Fades {
  uint32_t startTick;
  int32_t afterOut, afterIn;
  uint64_t startClock, endClock;
  double shownMs;  // when the full palette was on the screen
  Dac dacAfterOut, dacAfterIn;
};
Fades Seen;

void fadeOutAndIn() {
  screen::openGraphics();
  std::fill(std::begin(screen::CurrentPalette.rgb), std::end(screen::CurrentPalette.rgb), 63);
  screen::setPalette();
  platform::text::delay(100);
  Seen.shownMs = double(platform::host::now()) * 1000.0 / platform::kTimerInputClockHz;
  Seen.startClock = platform::host::now();
  Seen.startTick = platform::biosTickCount();
  screen::fadeOut();
  Seen.afterOut = screen::LastFadeTick;
  Seen.dacAfterOut = currentDac();
  screen::fadeIn();
  Seen.afterIn = screen::LastFadeTick;
  Seen.dacAfterIn = currentDac();
  Seen.endClock = platform::host::now();
  platform::text::delay(100);
}

// One step a tick: the fade in's first step waits for the tick after the fade
// out's last. The first step of the fade out goes at once (a tick has passed
// since tick 0), at the tick the fade began or, when that tick was about to
// end, at the next.
void expectOneStepATick() {
  EXPECT_EQ(Seen.afterIn - Seen.afterOut, 64);
  const double ticks = double(Seen.endClock - Seen.startClock) / platform::kClocksPerBiosTick;
  EXPECT_GE(ticks, 127.0);
  EXPECT_LE(ticks, 129.0);
  EXPECT_EQ(Seen.dacAfterOut, Dac{});
  Dac full;
  full.fill(63);
  EXPECT_EQ(Seen.dacAfterIn, full);
}

TEST(Display, AFadeTakesSixtyFourStepsOneATick) {
  const auto run = headless::runInProcess(fadeOutAndIn, {.folder = headless::scratch("screen")});
  ASSERT_EQ(run.exitCode, 0);
  expectOneStepATick();
  const int32_t firstStepTick = Seen.afterOut - 63;
  EXPECT_GE(firstStepTick, int32_t(Seen.startTick));
  EXPECT_LE(firstStepTick, int32_t(Seen.startTick + 1));
  // Every step but the first of each fade changes the picture, and each
  // half of its upload shows at a refresh of its own.
  const auto frames = run.times("frame");
  const auto changes = std::count_if(frames.begin(), frames.end(), [](double t) { return t > Seen.shownMs; });
  EXPECT_EQ(changes, 2 * (63 + 63));
}

TEST(Display, FadesGoOnAcrossMidnight) {
  const auto run = headless::runInProcess(
      fadeOutAndIn, {.env = {{"BORVIK_TIME", "23:59:58"}}, .folder = headless::scratch("screen")});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_GT(Seen.startTick, platform::kBiosTicksPerDay - 100);
  EXPECT_LT(Seen.afterIn, 100) << "the count went back to 0 during the fades";
  expectOneStepATick();
}

TEST(GuardedAlloc, StopsWithTheShortfallOrMeetsTheRequest) {
  struct Case {
    uint16_t size;
    int exitCode;
    const char* firstLine;
  };
  static int32_t largest;
  static uint8_t* address;
  for (const Case& c : {Case{64000, 1, "Not enough memory :4000 Byte"}, Case{60000, 0, ""},
                        Case{60001, 1, "Not enough memory :1 Byte"}}) {
    SCOPED_TRACE(c.size);
    static uint16_t size;
    size = c.size;
    address = nullptr;
    const auto run = headless::runInProcess(
        [] {
          screen::openGraphics();
          largest = platform::dos::heapLargestFree();
          screen::guardedAlloc(address, size);
        },
        {.env = {{"BORVIK_HEAP", "60000"}}, .folder = headless::scratch("screen")});
    EXPECT_EQ(largest, 60000);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.firstLine(), c.firstLine);
    EXPECT_EQ(address != nullptr, c.exitCode == 0);
  }
}

}  // namespace
