// SPDX-License-Identifier: GPL-2.0-or-later
// The FLIC family in the asset kit: FLC files of the tests' own writer decoded as ffmpeg decodes them, info, convert, fliplay's usage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "headless_run.h"
#include "tests/tools/assetkit_support.h"
#include "tests/tools/flc_writer.h"
#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/flic_file.h"
#include "tools/assetkit/png_io.h"

namespace assetkit::test {
namespace {

using flc::Chunk;

// A palette of full 8-bit values (no 6-bit source would give them).
Rgb8 palette8(uint32_t seed) {
  Rgb8 p{};
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 37 + seed * 11 + i / 5);
  return p;
}

// What the decoder must show, frame by frame, and the chunks that make each frame.
struct Sequence {
  std::vector<flic::Picture> shown;  // N + 1, the ring frame last
  std::vector<std::vector<Chunk>> frames;
};

// Every chunk kind on pictures of any size: a first picture as thumbnail, 256-level
// colours and a byte run; a band of changed rows as 64-level colour changes and a
// line delta; pairs and the odd last column as a word delta; black; sparse dots
// as black and a word delta; noise as a copy; an empty frame; the ring frame.
Sequence everyChunkKind(int w, int h) {
  Sequence s;
  auto show = [&](const IndexedImage& image, const Rgb8& palette, std::vector<Chunk> chunks) {
    s.shown.push_back({image, palette, {}});
    s.frames.push_back(std::move(chunks));
  };
  const Rgb8 pal0 = palette8(1), pal1 = testPalette(2), pal2 = palette8(3);
  const IndexedImage p0 = testImage(w, h, 7);
  show(p0, pal0,
       {{flic::kThumbnail, flc::thumbnail()},
        {flic::kColour256, flc::colour256(pal0)},
        {flic::kByteRun, flc::byteRun(p0)}});

  IndexedImage p1 = p0;
  for (int y = h / 3; y < std::min(h, h / 3 + 3); ++y)
    for (int x = 0; x < std::min(w, 320); x += 1 + (x % 5 == 0) * 3)
      p1.pixels[size_t(y) * w + x] = uint8_t(x < w / 2 ? 200 : x + y);
  show(p1, pal1, {{flic::kColour64, flc::colour64Changes(pal0, pal1)}, {flic::kLineDelta, flc::lineDelta(p0, p1)}});

  IndexedImage p2 = p1;
  for (int y = 0; y < h; y += 2)
    for (int x = y % 7; x < w; x += 9) p2.pixels[size_t(y) * w + x] = uint8_t(x * 3 + 1);
  for (int y = 0; y < h; y += 3) p2.pixels[size_t(y) * w + w - 1] ^= 0x55;  // the last column
  show(p2, pal1, {{flic::kWordDelta, flc::wordDelta(p1, p2)}});

  const IndexedImage black = blankImage(w, h);
  show(black, pal1, {{flic::kBlack, {}}});

  IndexedImage dots = black;
  for (size_t i = 0; i < dots.pixels.size(); i += 13) dots.pixels[i] = uint8_t(i % 251 + 1);
  show(dots, pal1, {{flic::kBlack, {}}, {flic::kWordDelta, flc::wordDelta(black, dots)}});

  IndexedImage noise = blankImage(w, h);
  uint32_t r = 5;
  for (uint8_t& v : noise.pixels) r = r * 1103515245 + 12345, v = uint8_t(r >> 16);
  show(noise, pal2, {{flic::kColour256, flc::colour256(pal2)}, {flic::kCopy, flc::copy(noise)}});
  show(noise, pal2, {});
  show(p0, pal0, {{flic::kColour256, flc::colour256(pal0)}, {flic::kWordDelta, flc::wordDelta(noise, p0)}});
  return s;
}

// The kit's decoding of a file, frame by frame, from its PNGs (read by libpng, and by ffmpeg alike).
std::vector<png::PalettePng> kitDecode(const TempDir& dir, const std::string& file) {
  std::vector<png::PalettePng> out;
  const Result r = kit({"animation", "decode", file, dir / "out"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  if (r.exitCode != 0) return out;
  for (const std::string& name : list(dir / "out")) {
    out.push_back(png::readPalette(dir / ("out/" + name)));
    // The file as a decoder of its own reads it.
    const flic::Picture read = ffmpegPng(dir / ("out/" + name), out.back().image.width, out.back().image.height);
    EXPECT_TRUE(read.image.pixels == out.back().image.pixels) << name << " read by ffmpeg";
    EXPECT_TRUE(read.palette == out.back().palette) << name << " read by ffmpeg";
  }
  return out;
}

struct FlcCase {
  const char* name;
  int width, height;
  flc::Options options;
};

void PrintTo(const FlcCase& c, std::ostream* os) { *os << c.name << " " << c.width << " x " << c.height; }

class FlcAgainstFfmpeg : public testing::TestWithParam<FlcCase> {};

TEST_P(FlcAgainstFfmpeg, EveryFrameAsWrittenAndAsFfmpegDecodesIt) {
  const FlcCase& c = GetParam();
  TempDir dir;
  const Sequence s = everyChunkKind(c.width, c.height);
  writeFileAtomically(dir / "in.flc", flc::file(c.width, c.height, s.frames, c.options));

  const auto ours = kitDecode(dir, dir / "in.flc");
  const auto ffmpeg = ffmpegPictures(dir / "in.flc", c.width, c.height);
  ASSERT_EQ(ours.size(), s.shown.size());
  ASSERT_EQ(ffmpeg.size(), s.shown.size());
  for (size_t i = 0; i < s.shown.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    EXPECT_EQ(ours[i].image.width, c.width);
    EXPECT_EQ(ours[i].image.height, c.height);
    EXPECT_TRUE(ours[i].image.pixels == s.shown[i].image.pixels);
    EXPECT_TRUE(ours[i].palette == s.shown[i].palette);
    EXPECT_TRUE(ffmpeg[i].palette == s.shown[i].palette);
    // ffmpeg stores the pixel of the word delta's last-pixel opcode at the end of
    // its line padding (linesize - 1), not of the row: where rows are padded, on
    // odd widths, its last column is left out of the comparison.
    const int compared = c.width % 2 ? c.width - 1 : c.width;
    for (int y = 0; y < c.height; ++y)
      ASSERT_TRUE(std::equal(&ffmpeg[i].image.pixels[size_t(y) * c.width],
                             &ffmpeg[i].image.pixels[size_t(y) * c.width + compared],
                             &s.shown[i].image.pixels[size_t(y) * c.width]))
          << "ffmpeg, row " << y;
  }
}

flc::Options padded(bool pad, bool prefix = false, bool cel = false, uint16_t magic = flic::kFlcMagic) {
  flc::Options o;
  o.padOddChunks = pad;
  o.prefix = prefix;
  o.cel = cel;
  o.magic = magic;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FlcAgainstFfmpeg,
    testing::Values(FlcCase{"game_size", 320, 200, padded(true, true)}, FlcCase{"odd_unpadded", 17, 9, padded(false)},
                    FlcCase{"odd_padded", 33, 7, padded(true)}, FlcCase{"tiny", 3, 2, padded(true)},
                    FlcCase{"cel", 65, 41, padded(true, true, true)},
                    FlcCase{"fli_of_another_size", 321, 11, padded(true, false, false, flic::kFliMagic)},
                    FlcCase{"vga", 640, 480, padded(true)}, FlcCase{"largest", 1280, 1024, padded(false, true)}),
    [](const testing::TestParamInfo<FlcCase>& i) { return std::string(i.param.name); });

// The rules of the reader on hand-made chunks, where a writer leaves the format's
// edges: runs past a row's end, packets past the chunk's, a chunk size past the frame.
TEST(FlcDecode, StaysInsideRowsChunksAndFrames) {
  constexpr int w = 6, h = 3;
  struct Case {
    const char* what;
    std::vector<Chunk> chunks;
    std::vector<uint8_t> expected;  // w x h after a black start
  } cases[] = {
      {"a byte run's fill is cut at the row's end",
       {{flic::kByteRun, {1, 9, 7, 1, 6, 8, 1, 6, 9}}},
       {7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9}},
      {"a byte run ends where its chunk ends",
       {{flic::kByteRun, {1, 6, 4, 1, 0xFE, 5}}},
       {4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a line delta's copy is cut at the row's end",
       {{flic::kLineDelta, {1, 0, 1, 0, 1, 4, 0xFC, 3}}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0}},
      {"a line delta past the last row writes nothing more",
       {{flic::kLineDelta, {2, 0, 9, 0, 1, 0, 0xFA, 1, 1, 0, 0xFA, 2}}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
      {"word delta: skip a row, set the last pixel, fill pairs",
       {{flic::kWordDelta, {1, 0, 0xFF, 0xFF, 0x07, 0x80, 1, 0, 2, 0xFF, 5, 6}}},
       {0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 0, 7, 0, 0, 0, 0, 0, 0}},
      {"word delta: a pair packet past the row is cut",
       {{flic::kWordDelta, {1, 0, 1, 0, 4, 0xFE, 1, 2}}},
       {0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"word delta: skipping past the picture ends it",
       {{flic::kWordDelta, {2, 0, 0x00, 0xC0, 1, 0, 0, 1, 1, 1}}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a copy needs the whole picture", {{flic::kCopy, {1, 2, 3}}}, std::vector<uint8_t>(18, 0)},
      {"a copy of rows packed at the width",
       {{flic::kCopy, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}}},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"a copy of rows padded to four",
       {{flic::kCopy, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0, 13, 14, 15, 16, 17, 18, 0, 0}}},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"unknown and thumbnail chunks are passed over by their size",
       {{99, {1, 2, 3}}, {flic::kThumbnail, {0, 0}}, {flic::kByteRun, {1, 6, 2, 1, 6, 2, 1, 6, 2}}},
       std::vector<uint8_t>(18, 2)},
  };
  for (const Case& c : cases) {
    const Bytes file = flc::file(w, h, {c.chunks}, padded(true));
    std::vector<IndexedImage> shown;
    flic::decode(file, "case", [&](const flic::Picture& p) { shown.push_back(p.image); });
    ASSERT_EQ(shown.size(), 1u) << c.what;
    EXPECT_EQ(shown[0].pixels, c.expected) << c.what;
  }

  // A chunk whose size runs past its frame is read to the frame's end only: the
  // second frame's header is not taken for pixels.
  Bytes file = flc::file(w, h, {{{flic::kCopy, Bytes(18, 4)}}, {{flic::kBlack, {}}}}, padded(true));
  put32(&file[128 + 16], 6 + 18 + 40);  // the copy claims the next frame too
  std::vector<IndexedImage> shown;
  flic::decode(file, "case", [&](const flic::Picture& p) { shown.push_back(p.image); });
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].pixels, Bytes(18, 4));
  EXPECT_EQ(shown[1].pixels, Bytes(18, 0));
}

// ------------------------------------------------------------------ info --

struct InfoCase {
  const char* what;
  Bytes file;
  std::vector<std::string> says;
};

Bytes oldCel(int w, int h) {
  Bytes f(32, 0);
  put16(&f[0], flic::kOldCelMagic);
  put16(&f[2], uint32_t(w));
  put16(&f[4], uint32_t(h));
  put16(&f[6], 7);
  put16(&f[8], 9);
  f[10] = 8;
  put32(&f[12], uint32_t(w * h));
  for (int i = 0; i < 768; ++i) f.push_back(uint8_t(i % 64));
  for (int i = 0; i < w * h; ++i) f.push_back(uint8_t(i));
  return f;
}

TEST(Info, TellsTheKindsApartWithSizeDepthFramesSpeedAndTheGamesVerdict) {
  const Sequence s = everyChunkKind(320, 200);
  flc::Options fli = padded(false, false, false, flic::kFliMagic);
  fli.speed = 5;
  flc::Options flc171 = padded(true);
  flc171.speed = 171;
  const Bytes gameFli = animation::encode({{blankImage(320, 200, 3), Dac{}}}, 6, "x");
  const InfoCase cases[] = {
      {"an FLI the game plays",
       gameFli,
       {": FLI animation (magic AF11h)", "320 x 200, depth 8",
        "frames: 1 and a ring frame in the header, 2 in the file", "speed 6 in 1/70 s",
        "the game can play it as its closing animation"}},
      {"an FLC of the game's size",
       flc::file(320, 200, s.frames, flc171),
       {": FLC animation (magic AF12h)", "320 x 200, depth 8",
        "frames: 7 and a ring frame in the header, 8 in the file", "speed 171 ms", "cannot play it",
        "animation convert"}},
      {"an FLC of another size",
       flc::file(640, 480, everyChunkKind(640, 480).frames),
       {": FLC animation", "640 x 480", "cannot play it", "640 x 480, the game needs 320 x 200"}},
      {"an FLI of another size",
       flc::file(33, 7, everyChunkKind(33, 7).frames, fli),
       {": FLI animation", "33 x 7", "speed 5 in 1/70 s", "the game needs 320 x 200"}},
      {"an Animator cel",
       flc::file(65, 41, everyChunkKind(65, 41).frames, padded(true, true, true)),
       {": Animator cel (magic AF12h), placed at 160,-10", "65 x 41, depth 8"}},
      {"an old Animator cel",
       oldCel(5, 3),
       {": old Animator cel (magic 9119h)", "5 x 3 at 7,9, depth 8, 1 picture, no speed", "a still picture"}},
  };
  TempDir dir;
  for (const InfoCase& c : cases) {
    writeFileAtomically(dir / "f", c.file);
    const Result r = kit({"info", dir / "f"});
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.output;
    for (const std::string& want : c.says)
      EXPECT_NE(r.output.find(want), std::string::npos) << c.what << ": " << want << "\n" << r.output;
  }
  // An FLC whose size field begins like an old cel's magic is still an FLC.
  Bytes sized = flc::file(17, 9, everyChunkKind(17, 9).frames);
  sized.resize(0x19119, 0);
  put32(&sized[0], uint32_t(sized.size()));
  EXPECT_EQ(flic::kindOf(sized), flic::Kind::Flc);

  // None of the kinds: one line that says so.
  writeFileAtomically(dir / "COPY.FLC", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'});
  const Result r = kit({"info", dir / "COPY.FLC"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  EXPECT_NE(r.output.find("COPY.FLC: none of the kit's kinds"), std::string::npos) << r.output;
}

// An old cel decodes to its one picture, colours widened from 6 bits.
TEST(OldCel, DecodesToItsOnePicture) {
  TempDir dir;
  writeFileAtomically(dir / "old.cel", oldCel(5, 3));
  const auto pictures = kitDecode(dir, dir / "old.cel");
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].image.pixels, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(pictures[0].palette[1], widen6(1));
  EXPECT_EQ(pictures[0].palette[63], 255);
}

// --------------------------------------------------------------- convert --

// The DAC of an 8-bit palette as the conversion cuts it: the top six bits.
Dac sixBits(const Rgb8& p) { return narrowRgb(p); }

TEST(Convert, AnFlcOfTheGamesSizeBecomesAnFliTheGameDecodesAndPlays) {
  TempDir dir;
  const Sequence s = everyChunkKind(320, 200);
  flc::Options o = padded(true, true);
  o.speed = 171;  // 11.97 seventieths
  writeFileAtomically(dir / "in.flc", flc::file(320, 200, s.frames, o));
  ASSERT_EQ(kit({"animation", "convert", dir / "in.flc", dir / "h1.rvd"}).exitCode, 0);
  const Bytes fli = readFile(dir / "h1.rvd");
  const animation::FileInfo info = animation::describe(fli, "h1.rvd");
  const size_t n = s.shown.size() - 1;  // the source's ring frame is not kept: the FLI has its own
  EXPECT_EQ(info.frameCount, n);
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 200);
  EXPECT_EQ(info.speed, 12);

  // Decoded back by the game's decoder (the kit's decode of a 320 x 200 FLI) and by ffmpeg.
  const auto ours = kitDecode(dir, dir / "h1.rvd");
  const auto ffmpeg = ffmpegFrames(dir / "h1.rvd");
  ASSERT_EQ(ours.size(), n + 1);
  ASSERT_EQ(ffmpeg.size(), n + 1);
  for (size_t i = 0; i <= n; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    const flic::Picture& want = s.shown[i % n];
    EXPECT_TRUE(ours[i].image.pixels == want.image.pixels);
    EXPECT_TRUE(ours[i].palette == widenDac(sixBits(want.palette)));
    EXPECT_TRUE(ffmpeg[i].image.pixels == want.image.pixels);
    EXPECT_TRUE(ffmpeg[i].palette == widenDac(sixBits(want.palette)));
  }

  // Played headless by fliplay: each pause shows the next picture, the ring frame the first.
  const double periodMs = 12 * 65.0 * 256.0 * 1000.0 / 1193182.0;
  std::string shots;
  std::vector<int> shotMs;
  for (size_t j = 0; j < n; ++j) {
    shotMs.push_back(int((double(j) + 0.5) * periodMs));
    shots += (j ? "," : "") + std::to_string(shotMs.back());
  }
  const headless::Result run = headless::runProgram("fliplay", dir.path, "", {{"BORVIK_SHOT_AT", shots}}, {"h1.rvd"});
  ASSERT_EQ(run.exitCode, 0) << run.text();
  EXPECT_EQ(run.text(), "");
  for (size_t j = 0; j < n; ++j) {
    SCOPED_TRACE("pause " + std::to_string(j + 1));
    const png::PalettePng shot = png::readPalette(run.out + "/shot-" + std::to_string(shotMs[j]) + ".png");
    const flic::Picture& want = s.shown[(j + 1) % n];
    EXPECT_TRUE(shot.image.pixels == want.image.pixels);
    for (size_t k = 0; k < 768; ++k)
      ASSERT_EQ(shot.palette[k], uint8_t(std::lround(sixBits(want.palette)[k] * 255.0 / 63.0))) << "entry " << k / 3;
  }
}

TEST(Convert, SpeedsAndRefusals) {
  TempDir dir;
  const Sequence s = everyChunkKind(320, 200);
  struct SpeedCase {
    uint16_t magic;
    uint32_t speed;
    std::vector<std::string> extra;
    uint16_t expected;
  } speeds[] = {
      {flic::kFlcMagic, 100, {}, 7},              // 7.0
      {flic::kFlcMagic, 107, {}, 7},              // 7.49
      {flic::kFlcMagic, 108, {}, 8},              // 7.56
      {flic::kFlcMagic, 0, {"--speed", "1"}, 1},  // speed 0 in the file, given on the command line
      {flic::kFlcMagic, 171, {"--speed", "3"}, 3},
      {flic::kFliMagic, 9, {}, 9},  // an FLI's speed stays as it is
  };
  for (const SpeedCase& c : speeds) {
    flc::Options o = padded(false, false, false, c.magic);
    o.speed = c.speed;
    writeFileAtomically(dir / "in", flc::file(320, 200, s.frames, o));
    std::vector<std::string> args = {"animation", "convert", dir / "in", dir / "out.fli"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = kit(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(animation::describe(readFile(dir / "out.fli"), "out").speed, c.expected) << c.speed;
  }

  writeFileAtomically(dir / "vga.flc", flc::file(640, 480, everyChunkKind(640, 480).frames));
  writeFileAtomically(dir / "old.cel", oldCel(320, 200));
  flc::Options deep;
  Bytes sixteen = flc::file(320, 200, s.frames, deep);
  put16(&sixteen[12], 16);
  writeFileAtomically(dir / "deep.flc", sixteen);
  // Speed 0 (and 7 ms, 0.49 of a seventieth) would make an animation over at once.
  for (const uint32_t ms : {0u, 7u}) {
    flc::Options o = padded(false, false, false, flic::kFlcMagic);
    o.speed = ms;
    writeFileAtomically(dir / ("speed" + std::to_string(ms) + ".flc"), flc::file(320, 200, s.frames, o));
  }
  const struct {
    std::vector<std::string> args;
    std::string says;
  } refusals[] = {
      {{"animation", "convert", dir / "vga.flc", dir / "out"},
       "vga.flc: 640 x 480: the game's closing animation must be 320 x 200"},
      {{"animation", "convert", dir / "old.cel", dir / "out"}, "old.cel: an old Animator cel is a still picture"},
      {{"animation", "convert", dir / "deep.flc", dir / "out"}, "deep.flc: depth 16"},
      {{"animation", "convert", dir / "vga.flc", dir / "out", "--speed", "x"}, "--speed wants a number"},
      {{"animation", "convert", dir / "speed0.flc", dir / "out"},
       "speed0.flc: speed 0 ms would show every picture at once: give --speed N, 1 to 65535"},
      {{"animation", "convert", dir / "speed7.flc", dir / "out"}, "speed7.flc: speed 7 ms would show every picture"},
      {{"animation", "convert", dir / "speed0.flc", dir / "out", "--speed", "0"},
       "--speed 0 would show every picture at once: give 1 to 65535"},
      {{"animation", "encode", dir / "out", "--speed", "0", dir / "any.png"}, "--speed 0 would show every picture"},
  };
  for (const auto& c : refusals) {
    const Result r = kit(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_FALSE(exists(dir / "out"));
  }
}

// ---------------------------------------------------------- files of others --

// Every foreign file: info, decode, convert and check each end with a description or one
// line of failure (under the sanitizer build, without a report).
TEST(ForeignFiles, InfoDecodeAndConvertSurviveEveryOne) {
  const std::string dir = std::string(BORVIK_FOREIGN_DIR) + "/pillow-tests";
  ASSERT_TRUE(exists(dir)) << dir << ": the foreign test files (tests/data/foreign) are missing";
  TempDir out;
  for (const auto& name : list(dir)) {
    const std::string path = dir + "/" + name;
    // check: the file as the closing animation (an FLIC) or as room 1 (a picture) of a mod folder.
    const std::string mod = out / (name + ".mod");
    std::filesystem::create_directories(mod);
    std::filesystem::copy_file(path, mod + (name.ends_with(".pcx") ? "/kel13.kel" : "/h1.rvd"));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", path},
                                                 {"animation", "decode", path, out / (name + ".frames")},
                                                 {"animation", "convert", path, out / (name + ".rvd")},
                                                 {"check", mod}}) {
      const Result r = kit(args);
      SCOPED_TRACE(args[0] + " " + name);
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << "\n" << r.output;
      EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
      EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
      if (r.exitCode == 1) {
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
      }
    }
  }
  // The real ones: the FLC of the game's size converts; the FLI decodes to its 385 pictures.
  EXPECT_TRUE(exists(out / "2422.flc.rvd"));
  EXPECT_EQ(list(out / "a.fli.frames").size(), 385u);
}

// ---------------------------------------------------------------- fliplay --

TEST(Fliplay, HelpAndNoArgumentPrintUsageWithoutPlaying) {
  const std::string fliplay = std::string("cd '") + BORVIK_BIN_DIR + "' && BORVIK_HOST=headless ./fliplay";
  const Result help = shell(fliplay + " --help");
  EXPECT_EQ(help.exitCode, 0) << help.output;
  EXPECT_EQ(help.output.rfind("usage: fliplay [-D] [-N] [-Snn] FILE", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("13 characters"), std::string::npos) << help.output;
  const Result none = shell(fliplay);
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.output, help.output);
  // After options "--help" is still asked for help, not a file to open.
  EXPECT_EQ(shell(fliplay + " -D --help").output, help.output);
}

}  // namespace
}  // namespace assetkit::test
