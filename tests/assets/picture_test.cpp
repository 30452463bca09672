// SPDX-License-Identifier: GPL-2.0-or-later
// Picture files: ImageMagick's pictures decode to their source colours, the run-length rules by hand, palettes, failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "tests/assets/fixtures.h"
#include "tests/support/on_pc.h"

namespace {

using fixtures::Bytes;

// Filled inside a run by keepScreenAndPalette and read by the checks after it, so the bodies of
// the runs need not capture anything.
Bytes WindowSeen;  // the graphics window after a run
Bytes PaletteSeen;

// Must be called within the run, after the loading. It takes all 65536 bytes of the window, not
// just the 64000 of the screen, so that the tests can also look at the 1536 bytes behind the last
// row.
void keepScreenAndPalette() {
  WindowSeen.assign(platform::graphicsWindow(), platform::graphicsWindow() + 65536);
  PaletteSeen.assign(std::begin(screen::CurrentPalette.rgb), std::end(screen::CurrentPalette.rgb));
}

// The source picture: 200 colours, each channel a multiple of 4, so that the
// 6-bit palette holds each one exactly; the colour of a pixel by hand.
constexpr int kColours = 200;
// Gives stretches of five equal pixels, shifted by three colours from row to row. At (319, 199) it
// is (63 + 597) % 200 = 60.
int colourNumber(int x, int y) { return (x / 5 + y * 3) % kColours; }
// k % 64 and k / 64 together identify k, so no two colour numbers share a colour. Number 70 gives
// 24, 4, 56, which the palette holds as 6, 1, 14.
std::array<uint8_t, 3> colour(int k) {
  return {uint8_t(4 * (k % 64)), uint8_t(4 * (k / 64)), uint8_t(4 * ((k * 13) % 64))};
}

TEST(Picture, ImageMagicksPictureShowsItsSourceColours) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  const std::string dir = headless::scratch("assets");
  {
    // The enclosing block closes the stream, and so flushes it, before the converter reads the
    // file.
    std::ofstream ppm(dir + "/source.ppm", std::ios::binary);
    ppm << "P6\n320 200\n255\n";
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const auto c = colour(colourNumber(x, y));
        ppm.write(reinterpret_cast<const char*>(c.data()), 3);
      }
  }
  // The resolution fields carry the stride and the row count of the screen.
  const std::string command = "cd '" + dir +
                              "' && convert source.ppm -colors 256 -type Palette -density 320x200 "
                              "-units PixelsPerInch PICTURE.PCX";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Bytes file = headless::readBytes(dir + "/PICTURE.PCX");
  // The loader takes these two little-endian words as stride and rows, so the test first makes
  // sure that the converter wrote them: 0x40 | 1 << 8 is 320.
  ASSERT_EQ(file[12] | file[13] << 8, 320);
  ASSERT_EQ(file[14] | file[15] << 8, 200);

  const auto run = headless::runInProcess(
      [] {
        screen::openGraphics();
        screen::setPalette();
        assets::loadPicture("picture.pcx");  // found as DOS finds names, ignoring case
        assets::loadPalette("picture.pcx");
        keepScreenAndPalette();
      },
      {.folder = dir});
  ASSERT_EQ(run.exitCode, 0) << run.finalText;
  // The palette must keep the order of the file's trailer, each channel cut from 8 bits to 6.
  for (int i = 0; i < 768; ++i) ASSERT_EQ(PaletteSeen[size_t(i)], file[file.size() - 768 + size_t(i)] >> 2) << i;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      // The converter is free to number the colours as it likes, so a pixel is compared by the
      // colour its index leads to, not by the index itself.
      const uint8_t index = WindowSeen[size_t(y * 320 + x)];
      const auto c = colour(colourNumber(x, y));
      for (int channel = 0; channel < 3; ++channel)
        ASSERT_EQ(PaletteSeen[size_t(index * 3 + channel)], c[size_t(channel)] >> 2) << "pixel " << x << "," << y;
    }
  // 320 x 200 pixels end at byte 64000; the rest of the window must still be zero.
  EXPECT_TRUE(std::all_of(WindowSeen.begin() + 64000, WindowSeen.end(), [](uint8_t b) { return b == 0; }));
}

// One picture decoded into a target of width x height bytes filled with 0xEE.
struct Decoding {
  const char* what;
  // The size of the target, which in several cases differs from the size the picture's header
  // claims.
  uint16_t width, height;
  Bytes file;
  // Exactly width * height bytes, with E wherever the decoding must not write.
  Bytes expected;
};

constexpr uint8_t E = 0xEE;  // a byte the picture leaves as it was

// The parentheses matter: braces would make a list of the two bytes n and v.
Bytes repeated(size_t n, uint8_t v) { return Bytes(n, v); }
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The cases for DecodesByTheRunLengthRules. In their descriptions R is the row count, S the stride
// and B the bytes per line. A code byte under 192 is a pixel; from 192 on it is a marker whose
// excess over 192 is the length of a run of the next byte.
std::vector<Decoding> decodings() {
  using fixtures::picture;
  Bytes colours(768);
  // The values run from 5 to 104, all under 192, so that a trailer read as coded data gives plain
  // pixels: after the marker 12 come 5, 6, 7.
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = uint8_t(5 + i % 100);
  // 200 rows of 320, row r of value r % 150 + 1, coded as five runs of 63 and one of 5.
  Bytes rows;
  for (int r = 0; r < 200; ++r) {
    const uint8_t v = uint8_t(r % 150 + 1);
    // 0xFF is 192 + 63 and 0xC5 is 192 + 5, so a row takes twelve coded bytes for 5 * 63 + 5 = 320
    // pixels.
    for (int i = 0; i < 5; ++i) rows.insert(rows.end(), {0xFF, v});
    rows.insert(rows.end(), {0xC5, v});
  }
  Bytes overlapping(100);  // stride 7: the row that began last at or before a byte wrote it
  // Rows start 7 bytes apart but are 320 long, so each later row overwrites all but the first 7
  // bytes of the one before. Byte 20 lies in rows 0, 1 and 2; row 2, begun at 14, wrote last and
  // leaves 3.
  for (size_t o = 0; o < overlapping.size(); ++o) overlapping[o] = uint8_t(o / 7 % 150 + 1);
  return {
      {"a marker of 192 is a run of 0", 4, 1, picture(4, 1, 1, 4, {0xC0, 9, 1, 2, 3, 4}), {1, 2, 3, 4}},
      {"a run goes on across the end of a scan line",
       4,
       2,
       picture(4, 2, 1, 4, {0xC6, 9, 1, 2}),
       {9, 9, 9, 9, 9, 9, 1, 2}},
      {"a run ending at the line's end leaves nothing over",
       3,
       2,
       picture(3, 2, 1, 3, {0xC3, 9, 0xC3, 8}),
       {9, 9, 9, 8, 8, 8}},
      {"decoding stops after R rows", 2, 2, picture(2, 1, 1, 2, {1, 2, 3, 4}), {1, 2, E, E}},
      {"bytes from B to S keep their values", 4, 2, picture(4, 2, 1, 2, {1, 2, 3, 4}), {1, 2, E, E, 3, 4, E, E}},
      {"three planes write one row and the third remains", 2, 1, picture(2, 1, 3, 2, {1, 2, 3, 4, 5, 6}), {5, 6}},
      {"with too few rows the trailer is decoded as pixels",
       2,
       3,
       picture(2, 3, 1, 2, {1, 2}, fixtures::trailer(12, colours)),
       {1, 2, 12, 5, 6, 7}},
      {"a marker as the file's last byte ends decoding", 4, 1, picture(4, 1, 1, 4, {1, 2, 0xC5}), {1, 2, E, E}},
      {"a marker at the end of a 10000-byte chunk is read whole", 10002, 1,
       picture(10002, 1, 1, 10002, joined({repeated(9999, 1), {0xC3, 7}})),
       joined({repeated(9999, 1), repeated(3, 7)})},
      {"a picture larger than its target writes only inside it", 10, 10, picture(7, 200, 1, 320, rows), overlapping},
      {"bytes per line of 0 write nothing", 3, 1, picture(3, 3, 1, 0, {0xC5, 9, 1}), {E, E, E}},
      {"planes of 0 keep writing the first row", 2, 2, picture(2, 1, 0, 2, {1, 2, 3, 4}), {3, 4, E, E}},
      {"a file of its header alone draws nothing", 2, 1, picture(2, 1, 1, 2, {}), {E, E}},
      {"a file shorter than its header draws nothing", 2, 1, Bytes{10, 5, 1, 8}, {E, E}},
  };
}

TEST(Picture, DecodesByTheRunLengthRules) {
  const std::vector<Decoding> cases = decodings();
  std::vector<std::pair<std::string, Bytes>> files;
  for (size_t i = 0; i < cases.size(); ++i) files.push_back({"case" + std::to_string(i), cases[i].file});
  // Static, so that the run's body reaches them without a capture. They outlive the test, hence
  // the clear below.
  static std::vector<Bytes> targets;
  static const std::vector<Decoding>* all;
  // Points at the local table, which lives until the run is over and the results are compared.
  all = &cases;
  targets.clear();
  const auto run = headless::runInProcess(
      [] {
        for (size_t i = 0; i < all->size(); ++i) {
          const Decoding& c = (*all)[i];
          // The test's own buffer of exactly the target's size, so that the
          // sanitizer build sees any byte written beyond it.
          targets.emplace_back(size_t(c.width) * c.height, E);
          // The pointer is taken after the new buffer is in the list. A later growth of the list
          // moves the vectors but not their bytes.
          screen::DrawTarget = {targets.back().data(), c.width, c.height};
          assets::loadPicture(screen::CountedString("case" + std::to_string(i)));
        }
      },
      {.folder = headless::scratch("assets", files)});
  ASSERT_EQ(run.exitCode, 0) << run.finalText;
  // A run that stopped early would leave fewer targets than the loop below indexes.
  ASSERT_EQ(targets.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(targets[i], cases[i].expected) << cases[i].what;
}

// Long coded data in many shapes: stretches of pixels and runs of every
// length, runs back to back whose value bytes are themselves 192 and more (so
// that markers and value bytes take turns over long stretches), spread over
// several 10,000-byte reads. Decoded, a one-plane picture whose stride is its
// line is the codes expanded by hand, cut at the target's size; with more
// planes, each row is the last of its planes' scan lines.
Bytes mixedCodes(uint32_t seed, size_t bytes) {
  // The same seed gives the same codes on every run, so a failure can be repeated.
  uint32_t state = seed;
  const auto next = [&state](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are dropped before the
    // remainder is taken. The result lies in 0 to n - 1, and n must not be 0.
    return (state >> 8) % n;
  };
  Bytes codes;
  // Whole groups are added until the size is reached, so the result may be somewhat longer than
  // asked, and it never ends in a marker without its value.
  while (codes.size() < bytes) {
    switch (next(4)) {
      case 0:  // single pixels, a few or many
        for (uint32_t n = next(2) ? 1 + next(8) : 1 + next(40); n > 0; --n) codes.push_back(uint8_t(next(192)));
        break;
      case 1:  // one run of any length, any value
        // Lengths are 0 to 63, so runs that draw nothing occur too.
        codes.push_back(uint8_t(192 + next(64)));
        codes.push_back(uint8_t(next(256)));
        break;
      // Takes two of the four picks, so about half of the groups are of this kind.
      default:  // runs back to back, all their bytes 192 and more
        for (uint32_t n = 1 + next(12); n > 0; --n) {
          // Two times in three the length is at most 3, otherwise up to 63. The value byte that
          // follows would itself pass for a marker, so a decoder that loses its step by one byte
          // shows it at once.
          codes.push_back(uint8_t(192 + next(next(3) ? 4 : 64)));
          codes.push_back(uint8_t(192 + next(64)));
        }
    }
  }
  return codes;
}

// The plain reference decoder: it knows nothing of chunks, lines or targets. C3 07 05 gives 7, 7,
// 7, 5.
Bytes expanded(const Bytes& codes) {
  Bytes pixels;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] < 192) {
      // A marker in last place has no value and falls through both branches, adding nothing.
      pixels.push_back(codes[i]);
    } else if (i + 1 < codes.size()) {
      pixels.insert(pixels.end(), codes[i] - 192u, codes[i + 1]);
      // Steps over the value byte, which would otherwise be read as a code of its own.
      ++i;
    }
  }
  return pixels;
}

TEST(Picture, LongCodedDataDecodesAsTheCodesExpandedByHand) {
  struct Shape {
    uint16_t width, height;
    uint32_t seed;
    uint8_t planes = 1;
  };
  // Width, height, seed and, in the last shape, three planes. Static, so that the run's body can
  // use the shapes without a capture.
  static constexpr Shape kShapes[] = {{320, 200, 1}, {320, 200, 2}, {37, 700, 3},
                                      {1000, 40, 4}, {17, 3000, 5}, {40, 100, 6, 3}};
  std::vector<std::pair<std::string, Bytes>> files;
  std::vector<Bytes> expected;
  for (const Shape& shape : kShapes) {
    // 45000 bytes need at least four full reads of 10000 and a part of a fifth.
    const Bytes codes = mixedCodes(shape.seed, 45000);
    files.push_back({"mixed" + std::to_string(files.size()),
                     fixtures::picture(shape.width, shape.height, shape.planes, shape.width, codes)});
    const Bytes lines = expanded(codes);
    // The codes must expand to all lines of all planes, or the iterators below would run past the
    // end.
    ASSERT_GE(lines.size(), size_t(shape.width) * shape.height * shape.planes);
    Bytes pixels;
    for (size_t row = 0; row < shape.height; ++row) {
      // Where the row's last plane begins: with 3 planes of 40 bytes, row 2 starts at (2 * 3 + 2)
      // * 40 = 320.
      const auto last = lines.begin() + ptrdiff_t((row * shape.planes + shape.planes - 1) * shape.width);
      pixels.insert(pixels.end(), last, last + shape.width);
    }
    expected.push_back(pixels);
  }
  static std::vector<Bytes> targets;
  targets.clear();
  const auto run = headless::runInProcess(
      [] {
        for (size_t i = 0; i < std::size(kShapes); ++i) {
          targets.emplace_back(size_t(kShapes[i].width) * kShapes[i].height, E);
          screen::DrawTarget = {targets.back().data(), kShapes[i].width, kShapes[i].height};
          assets::loadPicture(screen::CountedString("mixed" + std::to_string(i)));
        }
      },
      {.folder = headless::scratch("assets", files)});
  ASSERT_EQ(run.exitCode, 0) << run.finalText;
  ASSERT_EQ(targets.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // Both sides hold width * height bytes, as this form of mismatch needs. It names the first
    // differing byte instead of printing tens of thousands.
    const auto [ours, theirs] = std::mismatch(targets[i].begin(), targets[i].end(), expected[i].begin());
    EXPECT_TRUE(ours == targets[i].end())
        << "shape " << i << ": first difference at byte " << (ours - targets[i].begin());
  }
}

TEST(Picture, OnTheScreenAPictureMayFillTheGraphicsWindowButNoMore) {
  Bytes rows;
  // 210 rows are 67200 bytes, more than the 65536 of the window, so the picture has to be cut
  // within row 204.
  for (int r = 0; r < 210; ++r) {
    const uint8_t v = uint8_t(r % 150 + 1);
    for (int i = 0; i < 5; ++i) rows.insert(rows.end(), {0xFF, v});
    rows.insert(rows.end(), {0xC5, v});
  }
  const auto run = headless::runInProcess(
      [] {
        screen::initBlocks();
        assets::loadPicture("tall.pcx");
        keepScreenAndPalette();
      },
      {.folder = headless::scratch("assets", {{"tall.pcx", fixtures::picture(320, 210, 1, 320, rows)}})});
  ASSERT_EQ(run.exitCode, 0);
  // Checks the window to its last byte: 65535 / 320 is 204, and 204 % 150 + 1 is 55.
  for (size_t o = 0; o < WindowSeen.size(); ++o) ASSERT_EQ(WindowSeen[o], o / 320 % 150 + 1) << o;
}

TEST(Palette, TakesTheLast768BytesShiftedRightByTwo) {
  Bytes ramp(768), white(768, 255), other(768, 100);
  // The cast wraps at 256, so the ramp runs from 0 to 255 three times.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i);
  // One run of two pixels, which just fills the 2 x 1 target below.
  const Bytes pixels{0xC2, 1};
  static Bytes fromRamp, fromOtherMarker, fromWhite, afterPictureOnly, afterShortFile, afterMissingFile;
  const auto run = headless::runInProcess(
      [] {
        auto palette = [] {
          return Bytes(std::begin(screen::CurrentPalette.rgb), std::end(screen::CurrentPalette.rgb));
        };
        uint8_t target[2];
        screen::DrawTarget = {target, 2, 1};
        assets::loadPalette("ramp.pcx");
        fromRamp = palette();
        // Loaded between the two ramps, so that the second ramp cannot pass merely because the
        // first was still there.
        assets::loadPalette("white.pcx");
        fromWhite = palette();
        assets::loadPalette("marker.pcx");
        fromOtherMarker = palette();
        // This call and the two after it must change nothing, so their palettes are all compared
        // with the ramp. Had this trailer been taken, the entries would be 100 >> 2 = 25.
        assets::loadPicture("other.pcx");
        afterPictureOnly = palette();
        assets::loadPalette("short.pcx");
        afterShortFile = palette();
        assets::loadPalette("missing.pcx");
        afterMissingFile = palette();
      },
      {.folder = headless::scratch(
           "assets", {{"ramp.pcx", fixtures::picture(2, 1, 1, 2, pixels, fixtures::trailer(12, ramp))},
                      {"marker.pcx", fixtures::picture(2, 1, 1, 2, pixels, fixtures::trailer(0xC7, ramp))},
                      {"white.pcx", fixtures::picture(2, 1, 1, 2, pixels, fixtures::trailer(12, white))},
                      {"other.pcx", fixtures::picture(2, 1, 1, 2, pixels, fixtures::trailer(12, other))},
                      {"short.pcx", Bytes(768, 8)}})});
  ASSERT_EQ(run.exitCode, 0);
  for (size_t i = 0; i < 768; ++i) ASSERT_EQ(fromRamp[i], (i & 255) >> 2) << i;  // 3 gives 0, 4 gives 1
  // 255 >> 2 is 63, the highest value of a 6-bit channel.
  EXPECT_EQ(fromWhite, Bytes(768, 63));
  EXPECT_EQ(fromOtherMarker, fromRamp) << "the marker is not examined";
  EXPECT_EQ(afterPictureOnly, fromRamp) << "a picture alone keeps the palette";
  EXPECT_EQ(afterShortFile, fromRamp) << "a file without a whole trailer keeps the palette";
  EXPECT_EQ(afterMissingFile, fromRamp);
}

// How a failing file or a full heap ends the program, in the game (file
// failures ignored) and in the intro (run-time errors).
struct Failure {
  const char* what;
  assets::FileFailures failures;
  // The value given to BORVIK_HEAP for this run.
  const char* heap;
  // Called inside the run, after the failure mode is set. The table's lambdas capture nothing, so
  // they convert to this pointer.
  void (*program)();
  int exitCode;
  std::string firstLine;  // its start
};

TEST(Picture, FailuresEndAsTheProgramAsks) {
  // Under Ignore a missing file lets the program go on to exit code 0; under RuntimeError it ends
  // with code 2. A file that is merely too short counts as no failure in either loader. The last
  // heap, 9999 bytes, is one byte short of the 10000-byte chunk buffer and gives 203 even under
  // Ignore.
  const Failure failures[] = {
      {"missing picture in the game", assets::FileFailures::Ignore, "450000",
       [] { assets::loadPicture("missing.pcx"); }, 0, ""},
      {"missing palette in the game", assets::FileFailures::Ignore, "450000",
       [] { assets::loadPalette("missing.pcx"); }, 0, ""},
      {"missing picture in the intro", assets::FileFailures::RuntimeError, "450000",
       [] { assets::loadPicture("missing.pcx"); }, 2, "Runtime error 002 at "},
      {"missing palette in the intro", assets::FileFailures::RuntimeError, "450000",
       [] { assets::loadPalette("missing.pcx"); }, 2, "Runtime error 002 at "},
      {"short picture in the intro", assets::FileFailures::RuntimeError, "450000",
       [] {
         assets::loadPicture("short.pcx");
         assets::loadPalette("short.pcx");
       },
       0, ""},
      {"no room for the chunk buffer", assets::FileFailures::Ignore, "9999", [] { assets::loadPicture("short.pcx"); },
       203, "Runtime error 203 at "},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    const auto run = headless::runInProcess(
        [&] {
          assets::setFileFailures(f.failures);
          f.program();
        },
        {.env = {{"BORVIK_HEAP", f.heap}}, .folder = headless::scratch("assets", {{"short.pcx", {10, 5, 1}}})});
    EXPECT_EQ(run.exitCode, f.exitCode);
    // Just the start is compared, since an address follows "at ". An empty firstLine matches
    // whatever was printed, so those cases rest on the exit code.
    EXPECT_EQ(run.firstLine().substr(0, f.firstLine.size()), f.firstLine);
  }
}

// Pictures of other writers, some malformed: none leaves a target of its own size.
TEST(Picture, ForeignPicturesStayInsideTheirTarget) {
  namespace fs = std::filesystem;
  const fs::path foreign = fs::path(BORVIK_FOREIGN_DIR) / "pillow-tests";
  // Unlike a missing ImageMagick, missing test files fail the test rather than skip it.
  ASSERT_TRUE(fs::is_directory(foreign)) << foreign << ": the foreign test files (tests/data/foreign) are missing";
  std::vector<std::pair<std::string, Bytes>> files;
  for (const auto& entry : fs::directory_iterator(foreign))
    if (entry.path().extension() == ".pcx")
      files.push_back({entry.path().filename().string(), headless::readBytes(entry.path().string())});
  // Without this, an empty folder would pass with nothing decoded.
  ASSERT_FALSE(files.empty());
  static std::vector<std::string> names;
  names.clear();
  for (const auto& f : files) names.push_back(f.first);
  const auto run = headless::runInProcess(
      [] {
        for (const std::string& name : names) {
          // A new buffer of exactly 37 x 23 bytes for each picture, whatever size the picture
          // claims, so that a sanitizer build notices a write outside it.
          std::vector<uint8_t> small(size_t(37) * 23);
          screen::DrawTarget = {small.data(), 37, 23};
          assets::loadPicture(screen::CountedString(name));
          // Ends the use of the small buffer as target and sends the second decoding to the
          // screen.
          screen::initBlocks();
          assets::loadPicture(screen::CountedString(name));
          assets::loadPalette(screen::CountedString(name));
        }
      },
      {.folder = headless::scratch("assets", files)});
  // No pixels are compared here; the test asks that the run gets through all the pictures and ends
  // normally.
  EXPECT_EQ(run.exitCode, 0) << run.finalText;
}

}  // namespace
