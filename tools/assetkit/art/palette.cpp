// SPDX-License-Identifier: GPL-2.0-or-later
// The one colour table of the asset set: fixed figure colours, shading ramps and the three signal colours.
#include "tools/assetkit/art/palette.h"

#include <cstddef>
#include <initializer_list>

namespace art {
namespace {

// Builds the set's colour table once and hands out a reference to it. The first dac() call runs
// build(), which starts from zeroed entries, writes the figure colours at 0 to 31, then the ramps,
// then the signals; later calls return the same static table. Each entry is three successive
// bytes, red, green and blue, on the DAC's scale of 0 to 63.
struct Colour {
  int r, g, b;
};

void setEntry(assetkit::Dac& d, int index, Colour c) {
  d[size_t(index) * 3] = uint8_t(c.r);
  d[size_t(index) * 3 + 1] = uint8_t(c.g);
  d[size_t(index) * 3 + 2] = uint8_t(c.b);
}

// Fills a ramp by straight interpolation between evenly spaced stops.
void setRamp(assetkit::Dac& d, Ramp ramp, std::initializer_list<Colour> stops) {
  const Colour* s = stops.begin();
  const int segments = int(stops.size()) - 1;
  for (int i = 0; i < ramp.count; ++i) {
    // Position along the stops in thousandths of a segment, so integers suffice; a ramp of one
    // entry avoids dividing by zero. At least two stops are needed. For kEarth, with 11 entries
    // and 3 stops, i = 5 gives 1000, so k = 1, t = 0 and entry 69 is exactly the middle stop.
    const int pos = ramp.count == 1 ? 0 : i * segments * 1000 / (ramp.count - 1);
    // The last entry would start a segment past the end, so k stays on the last one and t becomes
    // 1000, which yields the end stop itself.
    const int k = pos / 1000 >= segments ? segments - 1 : pos / 1000;
    const int t = pos - k * 1000;
    auto mix = [&](int a, int b) { return (a * (1000 - t) + b * t + 500) / 1000; };
    setEntry(d, ramp.first + i, {mix(s[k].r, s[k + 1].r), mix(s[k].g, s[k + 1].g), mix(s[k].b, s[k + 1].b)});
  }
}

assetkit::Dac build() {
  assetkit::Dac d{};
  // The order must match the ink constants, which index this table: element 10 is the colour
  // ink::kGold draws.
  const Colour figures[32] = {
      {0, 0, 0},    {5, 3, 8},    {40, 24, 16}, {54, 38, 28}, {61, 49, 39}, {30, 16, 7},  {6, 10, 32},  {12, 22, 52},
      {30, 42, 62}, {22, 12, 6},  {58, 46, 12}, {63, 63, 63}, {2, 2, 8},    {34, 4, 6},   {54, 12, 10}, {63, 38, 26},
      {4, 20, 8},   {12, 38, 12}, {34, 56, 20}, {16, 6, 26},  {32, 14, 44}, {50, 32, 60}, {63, 40, 8},  {63, 58, 30},
      {14, 14, 18}, {30, 30, 35}, {48, 48, 53}, {18, 26, 38}, {22, 52, 60}, {34, 22, 10}, {48, 36, 20}, {60, 36, 44}};
  for (int i = 0; i < 32; ++i) setEntry(d, i, figures[i]);
  setRamp(d, kSky, {{1, 1, 6}, {4, 6, 20}, {12, 20, 42}, {30, 40, 56}, {50, 48, 54}, {62, 44, 30}});
  setRamp(d, kEarth, {{8, 5, 3}, {24, 15, 8}, {44, 31, 18}});
  setRamp(d, kLeaf, {{1, 6, 4}, {6, 20, 8}, {16, 38, 12}, {38, 58, 22}});
  setRamp(d, kStone, {{2, 2, 4}, {14, 15, 20}, {34, 35, 42}, {58, 58, 62}});
  setRamp(d, kFire, {{18, 2, 0}, {46, 8, 0}, {63, 30, 2}, {63, 52, 12}, {63, 63, 40}});
  setRamp(d, kViolet, {{5, 2, 10}, {20, 8, 32}, {40, 24, 54}, {56, 46, 62}});
  setRamp(d, kWater, {{0, 3, 8}, {2, 14, 26}, {8, 32, 44}, {30, 54, 60}, {56, 63, 63}});
  setRamp(d, kSand, {{10, 7, 4}, {32, 22, 10}, {52, 40, 20}, {63, 56, 38}});
  setRamp(d, kRock, {{10, 2, 2}, {30, 8, 6}, {50, 22, 14}, {60, 36, 22}});
  setRamp(d, kSnow, {{28, 32, 42}, {46, 50, 58}, {63, 63, 63}});
  // The signals: pure, saturated, brighter than anything behind the status corner.
  setEntry(d, kEnemiesLine, {63, 24, 16});
  setEntry(d, kHealthLine, {20, 63, 24});
  setEntry(d, kPromptText, {63, 63, 8});
  return d;
}

}  // namespace

const assetkit::Dac& dac() {
  static const assetkit::Dac table = build();
  return table;
}

}  // namespace art
