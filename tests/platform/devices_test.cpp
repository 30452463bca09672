// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the machine's devices: DAC, raster, timer and tick count, keyboard, video BIOS.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/internal.h"
#include "tests/support/on_pc.h"

namespace platform {
namespace {

uint32_t ticksByInterrupt(uint8_t* midnight = nullptr) {
  Regs r;
  r.ax = 0x0000;
  interrupt(0x1A, r);
  if (midnight) *midnight = r.al();
  return uint32_t(r.cx) << 16 | r.dx;
}

// The data bytes one OUT at a time, and as one block (REP OUTSB).
constexpr bool kDacDataAsBlock[] = {false, true};

void dacData(bool block, const uint8_t* bytes, uint32_t count) {
  if (block)
    outPortBlock(kPortDacData, bytes, count);
  else
    for (uint32_t i = 0; i < count; ++i) outPort(kPortDacData, bytes[i]);
}

TEST(Dac, WriteIndexDataOrderAutoIncrementWrapAndReadBack) {
  for (const bool block : kDacDataAsBlock) {
    SCOPED_TRACE(block ? "block" : "bytes");
    headless::runInProcess([block] {
      outPort(kPortDacWriteIndex, 254);
      // Entries 254, 255 and then 0: red, green, blue each; values keep 6 bits.
      const uint8_t bytes[9] = {1, 2, 3, 4, 5, 6, 0x47, 8, 9};
      const uint64_t before = host::now();
      dacData(block, bytes, 9);
      EXPECT_EQ(host::now() - before, 9 * kPortIoCostClocks);
      const uint8_t* dac = host::dac();
      EXPECT_EQ(dac[254 * 3 + 0], 1);
      EXPECT_EQ(dac[254 * 3 + 2], 3);
      EXPECT_EQ(dac[255 * 3 + 1], 5);
      EXPECT_EQ(dac[0], 0x07);  // 47h & 3Fh
      EXPECT_EQ(dac[2], 9);
      // A partial entry is not lost when the index is read back.
      outPort(kPortDacReadIndex, 255);
      EXPECT_EQ(inPort(kPortDacData), 4);
      EXPECT_EQ(inPort(kPortDacData), 5);
      EXPECT_EQ(inPort(kPortDacData), 6);
      EXPECT_EQ(inPort(kPortDacData), 7);  // on to entry 0
    });
  }
}

// A refresh that falls among a block's writes sees the DAC half written, as
// it would between single writes: the traces of both ways are the same.
TEST(Dac, ARefreshAmongTheWritesOfABlockSeesThemHalfDone) {
  headless::Result runs[2];
  for (const bool block : kDacDataAsBlock) {
    runs[block] = headless::runInProcess([block] {
      uint8_t ramp[kDacBytes];
      for (int i = 0; i < kDacBytes; ++i) ramp[i] = uint8_t(i);
      for (int round = 0; round < 100; ++round) {
        outPort(kPortDacWriteIndex, 0);
        dacData(block, ramp, kDacBytes);
        for (uint8_t& b : ramp) ++b;
      }
    });
  }
  EXPECT_GE(runs[0].eventLines("frame").size(), 3u) << "refreshes fall among the writes";
  EXPECT_EQ(runs[1].traceText, runs[0].traceText);
}

TEST(Dac, DefaultPalettesOfTheModes) {
  headless::runInProcess([] {
    const uint8_t* dac = host::dac();
    EXPECT_EQ(dac[1 * 3 + 2], 42);   // text blue
    EXPECT_EQ(dac[14 * 3 + 2], 21);  // yellow
    EXPECT_EQ(dac[16 * 3], 0);       // beyond the 16 text colours: black
    Regs r;
    r.ax = 0x0013;
    interrupt(0x10, r);
    struct Entry {
      int index;
      uint8_t r, g, b;
    };
    // The VGA BIOS's default 256-colour palette at block boundaries.
    const Entry expected[] = {{7, 42, 42, 42}, {16, 0, 0, 0},     {23, 24, 24, 24},  {31, 63, 63, 63},
                              {32, 0, 0, 63},  {36, 63, 0, 63},   {40, 63, 0, 0},    {44, 63, 63, 0},
                              {48, 0, 63, 0},  {52, 0, 63, 63},   {56, 31, 31, 63},  {80, 45, 45, 63},
                              {104, 0, 0, 28}, {128, 14, 14, 28}, {152, 20, 20, 28}, {176, 0, 0, 16},
                              {200, 8, 8, 16}, {224, 11, 11, 16}, {247, 11, 12, 16}, {248, 0, 0, 0}};
    for (const Entry& e : expected) {
      SCOPED_TRACE(e.index);
      EXPECT_EQ(dac[e.index * 3 + 0], e.r);
      EXPECT_EQ(dac[e.index * 3 + 1], e.g);
      EXPECT_EQ(dac[e.index * 3 + 2], e.b);
    }
  });
}

TEST(Raster, RetraceBitFollowsThe70HzFrame) {
  headless::runInProcess([] {
    // Line L starts at clock L * 1193182 / 31468.75: retrace lines 412 and 413
    // of frame 0 cover clocks 15622 to 15697, those of frame 1 (lines 861, 862) 32647 to 32721.
    const uint64_t edges[] = {15622, 15698, 32647, 32722};
    bool high = false;
    for (uint64_t edge : edges) {
      while (bool(inPort(kPortInputStatus1) & kInputStatusRetraceBit) == high) {
      }
      high = !high;
      // Each poll costs one clock, so the loop ends exactly at the edge.
      EXPECT_EQ(host::now(), edge);
    }
  });
}

TEST(Raster, RetraceEdgesStayExactLateInALongRun) {
  // 40 days of virtual time, within the longest time-out.
  const uint64_t late = uint64_t(40) * 86400 * kTimerInputClockHz;
  const uint64_t edge = video::nextRetraceEdge(late);
  EXPECT_GT(edge, late);
  EXPECT_LE(edge - late, uint64_t(kTimerInputClockHz / 70));
  EXPECT_NE(video::inRetrace(edge), video::inRetrace(edge - 1));
  EXPECT_GT(video::nextRefreshAfter(late), late);
  // About a week in, where the line's product no longer fits 64 bits: the
  // edges on either side of that moment keep their 70 Hz rhythm.
  const uint64_t wide = UINT64_MAX / kVgaDotClockHz;
  uint64_t previous = video::nextRetraceEdge(wide - 3 * kTimerInputClockHz / 70);
  for (int edges = 0; edges < 12; ++edges) {
    const uint64_t next = video::nextRetraceEdge(previous);
    EXPECT_GT(next, previous);
    EXPECT_LE(next - previous, uint64_t(kTimerInputClockHz / 70));
    EXPECT_NE(video::inRetrace(next), video::inRetrace(next - 1));
    previous = next;
  }
  EXPECT_GT(previous, wide) << "the edges went past the moment";
}

TEST(Timer, TickCountAdvancesEvery65536ClocksAndWrapsAtMidnight) {
  // 23:59:59.990 is tick 1573039 of the day, 53604 clocks into it (by the
  // BIOS ratio of 1573040 ticks to 86400 s): the wrap comes 11932 clocks later.
  headless::runInProcess(
      [] {
        uint8_t midnight = 9;
        EXPECT_EQ(biosTickCount(), 1573039u);
        while (biosTickCount() == 1573039u) {
        }
        EXPECT_EQ(host::now(), 65536u - 53604u);
        EXPECT_EQ(ticksByInterrupt(&midnight), 0u);
        EXPECT_EQ(midnight, 1);
        EXPECT_EQ(ticksByInterrupt(&midnight), 0u);
        EXPECT_EQ(midnight, 0);  // the call cleared it
        // INT 1Ah costs 12 clocks: a polling loop ends on its own grid.
        const uint64_t start = host::now();
        while (ticksByInterrupt() == 0) {
        }
        const uint64_t tick = 65536u - 53604u + 65536u;
        EXPECT_EQ(host::now(), start + (tick - start + 11) / 12 * 12);
      },
      {.env = {{"BORVIK_TIME", "23:59:59.990"}}});
}

TEST(Timer, Counter0Mode2LatchReadBack) {
  headless::runInProcess([] {
    // As the BIOS leaves it, in mode 3, the count runs down by two twice a tick
    // (at 12:00:00 a tick has just begun at virtual time 0).
    text::delay(40);
    outPort(kPortTimerControl, 0x00);
    const uint64_t squareWave = host::now();
    const uint8_t squareLow = inPort(kPortTimerCounter0);
    EXPECT_EQ(squareLow | inPort(kPortTimerCounter0) << 8, uint16_t(65536 - 2 * (squareWave % 65536 % 32768)));

    outPort(kPortTimerControl, 0x34);
    outPort(kPortTimerCounter0, 0);
    outPort(kPortTimerCounter0, 0);
    const uint64_t loaded = host::now();
    text::delay(10);
    outPort(kPortTimerControl, 0x00);
    const uint64_t latched = host::now();
    const uint16_t expected = uint16_t(65536 - (latched - loaded) % 65536);
    text::delay(3);  // the latch holds while time goes on
    const uint8_t low = inPort(kPortTimerCounter0);
    const uint8_t high = inPort(kPortTimerCounter0);
    EXPECT_EQ(low | high << 8, expected);

    // A second latch while the first is still unread changes nothing.
    outPort(kPortTimerControl, 0x00);
    const uint64_t first = host::now();
    (void)inPort(kPortTimerCounter0);
    outPort(kPortTimerControl, 0x00);
    const uint8_t highAfter = inPort(kPortTimerCounter0);
    EXPECT_EQ(highAfter, uint8_t((65536 - (first - loaded) % 65536) >> 8));

    // Loading the count starts a new tick period: the next tick comes 65536 clocks after it.
    const uint32_t ticks = biosTickCount();
    while (biosTickCount() == ticks) {
    }
    EXPECT_EQ((host::now() - loaded) % 65536, 0u);
  });
}

TEST(Keyboard, SixteenthKeyIsDropped) {
  std::string script;
  const char* keys = "abcdefghijklmnop";
  for (int i = 0; i < 16; ++i) script += std::to_string(10 + 10 * i) + " " + keys[i] + "\n";
  std::string read;
  const auto r = headless::runInProcess(
      [&] {
        text::delay(500);
        while (text::keyPressed()) read += text::readKey();
      },
      {.script = script});
  EXPECT_EQ(read, "abcdefghijklmno");
  EXPECT_EQ(r.eventLines("key").size(), 15u);
}

TEST(Keyboard, TypematicRepeatsInVirtualTime) {
  const auto r = headless::runInProcess([] { text::delay(1200); }, {.script = "100 hold a 1000\n"});
  const auto keys = r.eventLines("key");
  // Down at 100 ms; repeats from 600 ms on, every 1000 / 10.9 ms, until the release at 1100 ms.
  ASSERT_EQ(keys.size(), 7u);
  EXPECT_NEAR(headless::timeOf(keys[0]), 100.0, 0.001);
  for (size_t k = 1; k < keys.size(); ++k)
    EXPECT_NEAR(headless::timeOf(keys[k]), 600.0 + (k - 1) * 1000.0 / 10.9, 0.002);
}

TEST(Keyboard, ScriptKeysReadThroughBiosAndPorts) {
  struct Case {
    const char* script;
    std::vector<int> reads;  // readKey results
  };
  const Case cases[] = {
      {"10 Y", {'Y'}},
      {"10 !", {'!'}},
      {"10 y", {'y'}},
      {"10 up", {0, 0x48}},
      {"10 insert", {0, 0x52}},
      {"10 f1", {0, 0x3B}},
      {"10 enter", {13}},
      {"10 esc", {27}},
      {"10 space", {' '}},
      {"10 #", {'#'}},
      // A key typed while the Shift of the one before is still down is typed without it.
      {"10 N\n+10 y", {'N', 'y'}},
      {"10 n\n+10 Y\n+10 n", {'n', 'Y', 'n'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<int> got;
    uint8_t data = 0, status = 0;
    headless::runInProcess(
        [&] {
          text::delay(200);
          data = inPort(kPortKeyboardData);
          status = inPort(kPortKeyboardStatus);
          while (text::keyPressed()) got.push_back(uint8_t(text::readKey()));
        },
        {.script = std::string(c.script) + "\n"});
    EXPECT_EQ(got, c.reads);
    EXPECT_TRUE(data & 0x80) << "the last byte is a break code";
    EXPECT_EQ(status, kKeyboardStatusIdle);
  }
}

TEST(Keyboard, HostKeysEnterAtTheNextWholeMillisecond) {
  const auto r = headless::runInProcess([] {
    text::delay(10);
    outPort(kPortDacWriteIndex, 0);  // a little past 10 ms
    host::keyEvent({0x48}, true);    // the keypad's 8, Num Lock off: up
    host::keyEvent({0x48}, false);
    EXPECT_EQ(text::readKey(), 0);
    EXPECT_EQ(host::now(), (11 * 1193182 + 999) / 1000) << "the wait ends as the key comes";
    EXPECT_EQ(text::readKey(), 0x48);
  });
  const auto keys = r.eventLines("key");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_DOUBLE_EQ(headless::timeOf(keys[0]), 11.0);
}

TEST(Keyboard, InterruptsOffHoldTicksAndKeys) {
  const auto r = headless::runInProcess(
      [] {
        const uint32_t ticks = biosTickCount();
        disableInterrupts();
        text::delay(200);
        EXPECT_EQ(biosTickCount(), ticks);
        Regs k;
        k.ax = 0x0100;
        interrupt(0x16, k);
        EXPECT_TRUE(k.zero) << "no key while interrupts are off";
        EXPECT_EQ(inPort(kPortKeyboardStatus), kKeyboardStatusIdle | 1);
        enableInterrupts();
        EXPECT_EQ(biosTickCount(), ticks + 3);  // 200 ms is three ticks and a bit
        EXPECT_TRUE(text::keyPressed());
      },
      {.env = {{"BORVIK_TIME", "00:00:00"}}, .script = "50 q\n"});
  const auto keys = r.eventLines("key");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_NEAR(headless::timeOf(keys[0]), 200.0, 0.1);  // it arrived at STI
}

TEST(VideoBios, DisplayCombinationAndFunctionalityTable) {
  struct Case {
    const char* vga;
    const char* mode13;
    uint8_t al;
    bool mode13Bit;
  };
  const Case cases[] = {{"1", "1", 0x1A, true}, {"0", "1", 0x00, true}, {"1", "0", 0x1A, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vga) + c.mode13);
    headless::runInProcess(
        [&] {
          Regs r;
          r.ax = 0x1A00;
          interrupt(0x10, r);
          EXPECT_EQ(r.al(), c.al);
          uint8_t* state = static_cast<uint8_t*>(dataSegmentAlloc(64));
          const uint32_t far = farAddressOf(state);
          Regs f;
          f.ax = 0x1B00;
          f.bx = 0;
          f.es = uint16_t(far >> 16);
          f.di = uint16_t(far);
          interrupt(0x10, f);
          EXPECT_EQ(f.al(), 0x1B);
          const uint16_t off = byteorder::le16(state), seg = byteorder::le16(state + 2);
          EXPECT_EQ(seg, kRomSegment);
          EXPECT_EQ(off, kStaticFunctionalityOffset);
          const uint8_t* table = farPointer(seg, off, 3);
          ASSERT_NE(table, nullptr);
          EXPECT_EQ(bool(table[2] & 0x08), c.mode13Bit);
          EXPECT_TRUE(table[0] & 0x08) << "mode 3";
        },
        {.env = {{"BORVIK_VGA", c.vga}, {"BORVIK_MODE13", c.mode13}}});
  }
}

TEST(VideoBios, SetModeClearsAndCharactersDrawIn8x8CellsOfMode13h) {
  const auto r = headless::runInProcess([] {
    Regs m;
    m.ax = 0x0013;
    graphicsWindow()[5] = 9;
    interrupt(0x10, m);
    EXPECT_EQ(graphicsWindow()[5], 0);
    std::fill(graphicsWindow(), graphicsWindow() + kScreenBytes, uint8_t(3));
    text::setDirectVideo(false);
    text::setColor(110);
    text::gotoXY(12, 15);
    text::write("A");
    const uint8_t* glyph = font::glyph8x8('A');
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool ink = glyph[y] & (0x80 >> x);
        ASSERT_EQ(graphicsWindow()[(112 + y) * 320 + 88 + x], ink ? 142 : 0) << x << "," << y;
      }
    EXPECT_EQ(graphicsWindow()[112 * 320 + 87], 3);
    EXPECT_EQ(graphicsWindow()[112 * 320 + 96], 3);
    m.ax = 0x0003;
    interrupt(0x10, m);
  });
  const auto modes = r.eventLines("mode");
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_NE(modes[0].find("\"mode\":19"), std::string::npos);
  EXPECT_NE(modes[1].find("\"mode\":3"), std::string::npos);
}

// The display's hash, worked out in one pass over mode, memory and DAC as
// the trace's frame hashes are defined, after each change of a sequence: the
// hash that goes on from the first changed stretch must always give the same.
uint64_t wholeDisplayHash() {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ host::videoMode();
  auto mix = [&h](const uint8_t* p, size_t bytes) {
    for (size_t i = 0; i < bytes; i += 8) {
      uint64_t w = 0;
      for (int k = 7; k >= 0; --k) w = w << 8 | p[i + size_t(k)];
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
  };
  if (host::videoMode() == kModeVga320x200)
    mix(host::graphicsPixels(), kScreenBytes);
  else
    mix(host::textCells(), kTextScreenBytes);
  mix(host::dac(), kDacBytes);
  h ^= h >> 29;
  return h * 0xC4CEB9FE1A85EC53ull;
}

struct DisplayStep {
  const char* what;
  std::function<void()> change;
};

// Every kind of change of the display in turn (to be run on the PC): modes,
// pixels at either end and at stretches' edges, the DAC, nothing at all, and
// rooms' frames whose first changed row moves up and down from one to the next.
std::vector<DisplayStep> displaySteps() {
  auto setMode = [](uint8_t mode) {
    Regs r;
    r.ax = mode;
    interrupt(0x10, r);
  };
  uint8_t* text = memory::base() + kTextSegment * 16;
  uint8_t* dac = const_cast<uint8_t*>(host::dac());
  auto seed = std::make_shared<uint32_t>(7);
  auto next = [seed] { return *seed = *seed * 1664525u + 1013904223u; };
  auto rowsFrom = [next](int row) {
    for (uint32_t i = uint32_t(row) * kScreenWidth; i < kScreenBytes; ++i) graphicsWindow()[i] = uint8_t(next() >> 24);
  };
  return {
      {"text mode as set", [] {}},
      {"a text cell in the middle", [=] { text[2001] ^= 0x55; }},
      {"the last text cell", [=] { text[kTextScreenBytes - 1] ^= 1; }},
      {"mode 13h", [=] { setMode(kModeVga320x200); }},
      {"noise everywhere",
       [=] {
         for (uint32_t i = 0; i < kScreenBytes; ++i) graphicsWindow()[i] = uint8_t(next() >> 24);
       }},
      {"nothing", [] {}},
      {"the first pixel", [] { graphicsWindow()[0] ^= 1; }},
      {"the last pixel", [] { graphicsWindow()[kScreenBytes - 1] ^= 1; }},
      {"a pixel at a stretch's edge and one far on",
       [] {
         graphicsWindow()[511] ^= 1;
         graphicsWindow()[40000] ^= 2;
       }},
      {"a pixel changed and changed back",
       [] {
         graphicsWindow()[700] ^= 1;
         graphicsWindow()[700] ^= 1;
       }},
      {"the first DAC value", [=] { dac[0] ^= 1; }},
      {"the last DAC value", [=] { dac[kDacBytes - 1] ^= 1; }},
      {"rows from 100 on", [=] { rowsFrom(100); }},
      {"rows from 150 on", [=] { rowsFrom(150); }},
      {"rows from 20 on", [=] { rowsFrom(20); }},
      {"rows from 20 on again", [=] { rowsFrom(20); }},
      {"rows from 199 on", [=] { rowsFrom(199); }},
      {"rows from 0 on", [=] { rowsFrom(0); }},
      {"the DAC only", [=] { dac[300] ^= 4; }},
      {"back to text mode", [=] { setMode(kModeText80x25); }},
      {"mode 13h again", [=] { setMode(kModeVga320x200); }},
  };
}

TEST(DisplayHash, EqualsTheWholeHashAfterEveryKindOfChange) {
  headless::runInProcess([] {
    for (const DisplayStep& step : displaySteps()) {
      SCOPED_TRACE(step.what);
      step.change();
      EXPECT_EQ(host::displayHash(), wholeDisplayHash());
      EXPECT_EQ(host::displayHash(), wholeDisplayHash()) << "asked twice";
    }
  });
}

// The trace's thread hashes the changes displayChange took, a few side by
// side: whatever the grouping, every change's hash is the whole hash of its picture.
TEST(DisplayHash, TakenFromTheChangesSideBySideEqualsTheWholeHash) {
  struct Taken {
    const char* what;
    video::DisplayChange change;
    uint64_t whole;
  };
  std::vector<Taken> taken;
  std::vector<std::unique_ptr<std::string>> places;
  size_t unchanged = 0, steps = 0;
  headless::runInProcess([&] {
    for (const DisplayStep& step : displaySteps()) {
      step.change();
      size_t bytes = 0;
      const uint8_t* memory = video::shownMemory(bytes);
      Taken t{step.what, {}, wholeDisplayHash()};
      // Each change's bytes in a place of their own, kept; every third step
      // the memo takes the last ones back, as before a batch leaves.
      auto place = std::make_unique<std::string>();
      const auto placed = [&place](size_t n) {
        place->resize(n);
        return reinterpret_cast<uint8_t*>(place->data());
      };
      if (video::displayChange(memory, bytes, t.change, placed)) {
        EXPECT_EQ(t.change.tail, reinterpret_cast<const uint8_t*>(place->data()));
        places.push_back(std::move(place));
        taken.push_back(std::move(t));
      } else {
        ++unchanged;
      }
      if (++steps % 3 == 0) video::keepChangeBytes();
    }
  });
  EXPECT_EQ(unchanged, 2u) << "nothing, and a pixel changed and changed back";
  for (size_t group : {size_t(1), size_t(2), size_t(3), size_t(4), taken.size()}) {
    video::DisplayHasher hasher;
    for (size_t from = 0; from < taken.size(); from += group) {
      const size_t n = std::min(group, taken.size() - from);
      std::vector<video::DisplayChange> changes;
      for (size_t j = from; j < from + n; ++j) changes.push_back(taken[j].change);
      std::vector<uint64_t> hashes(n);
      hasher.hashSideBySide(changes.data(), n, hashes.data());
      for (size_t j = 0; j < n; ++j)
        EXPECT_EQ(hashes[j], taken[from + j].whole) << taken[from + j].what << ", " << group << " side by side";
    }
  }
}

}  // namespace
}  // namespace platform
