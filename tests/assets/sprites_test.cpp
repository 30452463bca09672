// SPDX-License-Identifier: GPL-2.0-or-later
// Sprite sets: loading frames byte for byte, every stop with its message, and clipped transparent drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "each_cpu_path.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "tests/assets/fixtures.h"
#include "tests/support/on_pc.h"

namespace {

using fixtures::Bytes;
using fixtures::Frame;

struct Loaded {
  int count = -1;
  std::vector<uint16_t> sizes;
  std::vector<Bytes> frames;
};
Loaded Seen;

void loadAndKeep(const char* name) {
  assets::SpriteSet set;
  assets::loadSpriteSet(set, name);
  Seen = {set.count, {}, {}};
  for (int i = 1; i <= set.count; ++i) {
    Seen.sizes.push_back(set.sizes[i]);
    const auto* bytes = reinterpret_cast<const uint8_t*>(set.frames[i]);
    Seen.frames.emplace_back(bytes, bytes + set.sizes[i]);
  }
  assets::freeSpriteSet(set);
}

TEST(SpriteSet, LoadsEveryFrameByteForByteAndIgnoresAStrayByte) {
  const std::vector<Frame> frames{{2, 2, {1, 2, 3, 4}}, {3, 1, {5, 0, 6}}, {1, 1, {7}}};
  Bytes file = fixtures::sprites(frames);
  file.push_back(0x99);
  const auto run = headless::runInProcess(
      [] {
        loadAndKeep("three.spr");
        const Loaded three = Seen;
        const int32_t before = platform::dos::heapTotalFree();
        loadAndKeep("empty.spr");
        if (platform::dos::heapTotalFree() != before) platform::dos::exitProgram(9);
        const int emptyCount = Seen.count;
        Seen = three;
        Seen.count = Seen.count * 100 + emptyCount;
      },
      {.folder = headless::scratch("assets", {{"three.spr", file}, {"empty.spr", {}}})});
  ASSERT_EQ(run.exitCode, 0) << run.finalText;
  EXPECT_EQ(Seen.count, 300) << "three frames, and none in the empty file";
  ASSERT_EQ(Seen.frames.size(), 3u);
  for (size_t i = 0; i < frames.size(); ++i) {
    Bytes record;
    fixtures::appendFrame(record, frames[i]);
    EXPECT_EQ(Seen.sizes[i], record.size() - 2);
    EXPECT_EQ(Seen.frames[i], Bytes(record.begin() + 2, record.end()));
  }
}

struct Stop {
  const char* what;
  assets::FileFailures failures;
  const char* heap;
  std::string name;  // asked for
  std::string file;  // present in the folder
  Bytes contents;
  int exitCode;
  std::string firstLine;  // its start
};

TEST(SpriteSet, EveryFailureStopsTheProgram) {
  const std::string longName = std::string(90, 'n') + ".spr";
  const std::string cut = longName.substr(0, 79);
  Bytes truncated = fixtures::sprites({{2, 2, {1, 2, 3, 4}}, {2, 2, {1, 2, 3, 4}}});
  truncated.pop_back();
  Bytes seventeen;
  for (int i = 0; i < 17; ++i) fixtures::appendFrame(seventeen, {1, 1, {uint8_t(i + 1)}});
  const Bytes big = fixtures::sprites({{50, 40, Bytes(2000, 3)}});
  const auto Ignore = assets::FileFailures::Ignore;
  const auto RuntimeError = assets::FileFailures::RuntimeError;
  const Stop stops[] = {
      {"missing, in the game", Ignore, "450000", longName, "other.spr", {}, 1, "File not found " + cut},
      {"ends inside a frame, in the game", Ignore, "450000", longName, cut, truncated, 1, "Reading error in " + cut},
      {"missing, in the intro", RuntimeError, "450000", "gone.spr", "other.spr", {}, 2, "Runtime error 002 at "},
      {"ends inside a frame, in the intro", RuntimeError, "450000", "cut.spr", "cut.spr", truncated, 1,
       "Reading error in cut.spr"},
      {"seventeen frames", Ignore, "450000", "many.spr", "many.spr", seventeen, 1, "Too many frames in many.spr"},
      {"no room for a frame", Ignore, "1000", "big.spr", "big.spr", big, 1, "Not enough memory :1004 Byte"},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.what);
    const auto run = headless::runInProcess(
        [&] {
          assets::setFileFailures(s.failures);
          screen::openGraphics();
          assets::SpriteSet set;
          assets::loadSpriteSet(set, screen::CountedString(s.name));
        },
        {.env = {{"BORVIK_HEAP", s.heap}}, .folder = headless::scratch("assets", {{s.file, s.contents}})});
    EXPECT_EQ(run.exitCode, s.exitCode);
    EXPECT_EQ(run.firstLine().substr(0, s.firstLine.size()), s.firstLine);
    if (s.exitCode == 1) {
      EXPECT_EQ(run.firstLine(), s.firstLine);
    }
  }
}

// Drawing on an 8 x 6 target of 0xEE: what each frame at each place leaves,
// worked out pixel by pixel from the rows the frame's block holds.
constexpr int W = 8, H = 6;
struct Placement {
  int frame;  // 1-based in the set
  int16_t x, y;
};

struct FrameOnFile {
  uint16_t width, height;
  Bytes pixels;  // what the block holds after the head
};

Bytes expectedDrawing(const FrameOnFile& f, int16_t x, int16_t y, int W = ::W, int H = ::H) {
  Bytes t(size_t(W * H), 0xEE);
  const int rows = f.width == 0 ? 0 : std::min<int>(f.height, int(f.pixels.size()) / f.width);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < f.width; ++c) {
      const int tx = x + c, ty = y + r;
      const uint8_t v = f.pixels[size_t(r * f.width + c)];
      if (tx >= 0 && tx < W && ty >= 0 && ty < H && v != 0) t[size_t(ty * W + tx)] = v;
    }
  return t;
}

std::vector<Bytes> Drawn;
std::vector<Placement> Placements;

// Every test of the drawing runs on each processor path (DrawSprite.X/portable, /avx2, /avx512).
class DrawSprite : public support::EachCpuPath {};
BORVIK_ON_EACH_CPU_PATH(DrawSprite);

TEST_P(DrawSprite, ClipsAtEveryEdgeAndLeavesZeroPixels) {
  Bytes large(10 * 8);
  for (size_t i = 0; i < large.size(); ++i) large[i] = uint8_t(i % 7 == 0 ? 0 : 10 + i);
  const std::vector<FrameOnFile> frames{
      {3, 2, {1, 2, 3, 4, 0, 6}},  // one transparent pixel
      {10, 8, large},              // larger than the target
  };
  std::vector<Frame> records;
  for (const FrameOnFile& f : frames) records.push_back({f.width, f.height, f.pixels});
  Placements = {
      {1, 2, 2},         {1, -2, 1},  {1, -3, 1},  {1, 7, 1},   {1, 8, 1}, {1, 2, -1},
      {1, 2, -2},        {1, 2, 5},   {1, 2, 6},   {1, -2, -1}, {1, 7, 5}, {1, -32768, 0},
      {1, 32767, 32767}, {2, -1, -1}, {2, -9, -7}, {2, -10, 0}, {2, 0, 0},
  };
  const auto run = headless::runInProcess(
      [] {
        assets::SpriteSet set;
        assets::loadSpriteSet(set, "set.spr");
        Drawn.clear();
        for (const Placement& p : Placements) {
          Drawn.emplace_back(W * H, 0xEE);
          screen::DrawTarget = {Drawn.back().data(), W, H};
          assets::drawSprite(set.frames[p.frame], p.x, p.y);
        }
      },
      {.folder = headless::scratch("assets", {{"set.spr", fixtures::sprites(records)}})});
  ASSERT_EQ(run.exitCode, 0) << run.finalText;
  ASSERT_EQ(Drawn.size(), Placements.size());
  for (size_t i = 0; i < Placements.size(); ++i) {
    const Placement& p = Placements[i];
    EXPECT_EQ(Drawn[i], expectedDrawing(frames[size_t(p.frame - 1)], p.x, p.y))
        << "frame " << p.frame << " at " << p.x << "," << p.y;
  }
}

// Rows of every width class the drawing takes in groups (under 8, 8 to 15,
// 16 and more, with and without a part group), cut at the edges of a wider
// target to each class as well.
TEST_P(DrawSprite, RowsOfEveryWidthKeepTheTargetUnderZeroPixels) {
  constexpr int kWide = 48, kHigh = 5;
  std::vector<FrameOnFile> frames;
  for (uint16_t width : {5, 8, 13, 16, 21, 32, 37}) {
    Bytes pixels(size_t(width) * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 3 == 1 || i % 11 == 0 ? 0 : 40 + i);
    frames.push_back({width, 3, pixels});
  }
  std::vector<Frame> records;
  for (const FrameOnFile& f : frames) records.push_back({f.width, f.height, f.pixels});
  Placements.clear();
  for (int frame = 1; frame <= int(frames.size()); ++frame)
    for (int x : {0, 3, -4, -12, kWide - 9, kWide - 20, kWide - 1}) Placements.push_back({frame, int16_t(x), 1});
  const auto run = headless::runInProcess(
      [] {
        assets::SpriteSet set;
        assets::loadSpriteSet(set, "wide.spr");
        Drawn.clear();
        for (const Placement& p : Placements) {
          Drawn.emplace_back(kWide * kHigh, 0xEE);
          screen::DrawTarget = {Drawn.back().data(), kWide, kHigh};
          assets::drawSprite(set.frames[p.frame], p.x, p.y);
        }
      },
      {.folder = headless::scratch("assets", {{"wide.spr", fixtures::sprites(records)}})});
  ASSERT_EQ(run.exitCode, 0) << run.finalText;
  ASSERT_EQ(Drawn.size(), Placements.size());
  for (size_t i = 0; i < Placements.size(); ++i) {
    const Placement& p = Placements[i];
    EXPECT_EQ(Drawn[i], expectedDrawing(frames[size_t(p.frame - 1)], p.x, p.y, kWide, kHigh))
        << "frame " << p.frame << " at " << p.x << "," << p.y;
  }
}

// Frames whose blocks hold fewer pixels than their width and height claim,
// each followed in the heap by a frame of 0x55: only the rows a block holds
// in full are drawn, never a byte of the next block.
TEST_P(DrawSprite, AFrameShorterThanItsSizeDrawsOnlyTheRowsItHolds) {
  const Frame filler{4, 4, Bytes(16, 0x55)};
  Bytes file;
  fixtures::appendFrame(file, {3, 3, {1, 2, 3, 4, 5, 6, 7}});  // two rows and one pixel
  fixtures::appendFrame(file, filler);
  file.insert(file.end(), {3, 0, 1, 0, 1});  // a block of 3 bytes: no whole head
  fixtures::appendFrame(file, filler);
  fixtures::appendFrame(file, {0, 5, {}});  // no columns
  fixtures::appendFrame(file, filler);
  fixtures::appendFrame(file, {5, 0, {}});  // no rows
  fixtures::appendFrame(file, filler);
  const std::vector<FrameOnFile> expected{{3, 3, {1, 2, 3, 4, 5, 6, 7}}, {0, 0, {}}, {0, 5, {}}, {5, 0, {}}};
  const auto run = headless::runInProcess(
      [] {
        assets::SpriteSet set;
        assets::loadSpriteSet(set, "short.spr");
        Drawn.clear();
        for (int frame : {1, 3, 5, 7}) {
          Drawn.emplace_back(W * H, 0xEE);
          screen::DrawTarget = {Drawn.back().data(), W, H};
          assets::drawSprite(set.frames[frame], 1, 1);
        }
      },
      {.folder = headless::scratch("assets", {{"short.spr", file}})});
  ASSERT_EQ(run.exitCode, 0) << run.finalText;
  ASSERT_EQ(Drawn.size(), 4u);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Drawn[i], expectedDrawing(expected[i], 1, 1)) << "frame " << 2 * i + 1;
}

// The path's way of blending rows against the drawing worked out by hand:
// rows of every width from 1 to 100 (each class of groups, a part group or
// none, up to past three vector groups), transparent pixels alone and in
// runs, rows of the frame back to back and the target's rows wider, and the
// target's bytes beside each row left as they were.
TEST_P(DrawSprite, ThePathsWayOfBlendingRowsDrawsWhatTheRulesSay) {
  constexpr int32_t kRows = 3, kTargetStride = 128;
  uint32_t state = 7;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  const assets::blends::Blend blend = assets::blends::of(GetParam());
  for (int32_t width = 1; width <= 100; ++width) {
    Bytes frame(size_t(width * kRows));
    for (uint8_t& b : frame) b = next() % 3 == 0 ? 0 : uint8_t(1 + next() % 255);
    if (width >= 8) std::fill(frame.begin() + 2, frame.begin() + 7, 0);  // a run of transparent pixels
    Bytes target(size_t(kTargetStride * (kRows + 1)));
    for (uint8_t& b : target) b = uint8_t(next());
    Bytes expected = target;
    for (int32_t r = 0; r < kRows; ++r)
      for (int32_t c = 0; c < width; ++c)
        if (const uint8_t v = frame[size_t(r * width + c)]; v != 0) expected[size_t(r * kTargetStride + 5 + c)] = v;
    Bytes drawn = target;
    blend(drawn.data() + 5, frame.data(), width, kRows, width, kTargetStride);
    EXPECT_EQ(drawn, expected) << pathName() << ", width " << width;
  }
}

}  // namespace
