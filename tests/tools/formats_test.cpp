// SPDX-License-Identifier: GPL-2.0-or-later
// Round trips and failures of the picture, sprite and animation conversions, checked against ffmpeg (the kit's PNG files read by it too).
#include <gtest/gtest.h>

#include "tests/tools/assetkit_support.h"
#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/art/palette.h"
#include "tools/assetkit/picture_file.h"
#include "tools/assetkit/png_io.h"
#include "tools/assetkit/sprite_file.h"

namespace assetkit::test {
namespace {

// Takes 8-bit RGB colours, so callers holding a 6-bit DAC palette pass it through widenDac first.
void writePng(const std::string& path, const IndexedImage& img, const Rgb8& palette) {
  writeFileAtomically(path, png::encodePalette(img, palette));
}

// ------------------------------------------------------------- pictures --

struct PictureCase {
  // A stride above the width pads the rows: 64 x 3 with stride 100 decodes to a picture 100 wide
  // whose columns 64 to 99 are 0.
  int width, height, stride;  // stride 0: the width
};

class PictureRoundTrip : public testing::TestWithParam<PictureCase> {};

// Goes through the kit's commands rather than the library calls: PNG to picture file, a look at
// the raw header, then back to a PNG that both libpng and ffmpeg read.
TEST_P(PictureRoundTrip, PngToPictureAndBackKeepsIndicesAndPalette) {
  const PictureCase c = GetParam();
  TempDir dir;
  const IndexedImage img = testImage(c.width, c.height, uint32_t(c.width * 31 + c.height));
  const Rgb8 palette = testPalette(uint32_t(c.width));
  writePng(dir / "in.png", img, palette);
  // A palette of the test's own, kept as the option asks (the set's palette is not the point here).
  std::vector<std::string> encode = {"picture", "encode", dir / "in.png", dir / "pic.kel", "--palette-of-picture"};
  // Without the option the encoder has to choose the stride itself, so the cases with stride 0
  // also test that default.
  if (c.stride) encode.insert(encode.end(), {"--stride", std::to_string(c.stride)});
  ASSERT_EQ(kit(encode).exitCode, 0);

  const Bytes file = readFile(dir / "pic.kel");
  const picture::Header h = picture::readHeader(file);
  EXPECT_EQ(h.manufacturer, 10);
  EXPECT_EQ(h.version, 5);
  EXPECT_EQ(h.encoding, 1);
  EXPECT_EQ(h.bitsPerPixel, 8);
  // The maxima are inclusive: a picture 320 wide stores 319, and the 1 x 1 case stores 0.
  EXPECT_EQ(h.xMax, c.width - 1);
  EXPECT_EQ(h.yMax, c.height - 1);
  // The stride and the coded bytes per line are separate fields. For 64 x 3 with stride 100 the
  // header says stride 100 but bytesPerLine 64, so the padding is never in the coded data.
  EXPECT_EQ(h.stride, c.stride ? c.stride : c.width);
  EXPECT_EQ(h.rowCount, c.height);
  EXPECT_EQ(h.planes, 1);
  EXPECT_EQ(h.bytesPerLine, c.width);
  // The palette trailer is the last 769 bytes: a marker byte of 12, then 256 x 3 colour bytes.
  EXPECT_EQ(file[file.size() - 769], 12);

  ASSERT_EQ(kit({"picture", "decode", dir / "pic.kel", dir / "out.png"}).exitCode, 0);
  const png::PalettePng back = png::readPalette(dir / "out.png");
  EXPECT_EQ(back.palette, palette);
  // Fatal on purpose, as is the height below: the pixel loop further down indexes the decoded
  // picture up to the stride and the height.
  ASSERT_EQ(back.image.width, h.stride);
  ASSERT_EQ(back.image.height, c.height);
  const flic::Picture ffmpeg = ffmpegPng(dir / "out.png", h.stride, c.height);  // a decoder of its own
  EXPECT_TRUE(ffmpeg.image.pixels == back.image.pixels);
  EXPECT_EQ(ffmpeg.palette, palette);
  // The decoded picture is as wide as the stride, so columns from the width on have no source
  // pixel and must be 0.
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < h.stride; ++x) ASSERT_EQ(back.image.at(x, y), x < c.width ? img.at(x, y) : 0) << x << "," << y;
  // Only where stride and width agree. A padded picture comes back as a wider PNG (100 instead of
  // 64), which would encode with another xMax and bytesPerLine and so not to the same bytes.
  if (!c.stride) {  // and once more to the same bytes
    ASSERT_EQ(kit({"picture", "encode", dir / "out.png", dir / "again.kel", "--palette-of-picture"}).exitCode, 0);
    EXPECT_EQ(readFile(dir / "again.kel"), file);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureRoundTrip,
                         testing::Values(PictureCase{320, 200, 0}, PictureCase{1, 1, 0}, PictureCase{17, 5, 0},
                                         PictureCase{64, 3, 100}),
                         [](const testing::TestParamInfo<PictureCase>& i) {
                           // gtest wants unique names of letters, digits and underscores; this
                           // gives, for example, 64x3_stride100 and 320x200_stride320.
                           const PictureCase& c = i.param;
                           return std::to_string(c.width) + "x" + std::to_string(c.height) + "_stride" +
                                  std::to_string(c.stride ? c.stride : c.width);
                         });

// The decoding rules of the game's reader on hand-made coded data.
TEST(PictureDecode, FollowsTheReadersRunRules) {
  // A byte of 0xC0 or more is a run: its low six bits are the count and the next byte the value.
  // So 0xC4, 7 writes four 7s, which in a picture 3 wide fills the first row and one pixel of the
  // second. A pixel of 0xC1 itself has to be coded as the run 0xC1, 0xC1.
  struct Case {
    const char* what;
    uint16_t stride, rows, bytesPerLine;
    uint8_t planes;
    std::vector<uint8_t> data;
    // Pixels the coded data never reaches are expected as 0, as in the case with 2 bytes a line
    // and stride 3, where the third column stays 0.
    std::vector<uint8_t> expected;  // stride x rows
  } cases[] = {
      {"a run of 0 writes nothing", 4, 1, 4, 1, {0xC0, 9, 0xC4, 1}, {1, 1, 1, 1}},
      {"a run crosses the end of a line", 3, 2, 3, 1, {0xC4, 7, 0xC2, 8}, {7, 7, 7, 7, 8, 8}},
      {"planes overwrite one another", 2, 1, 2, 3, {0xC2, 1, 0xC2, 2, 3, 4}, {3, 4}},
      {"bytes between width and stride stay", 3, 2, 2, 1, {1, 2, 3, 4}, {1, 2, 0, 3, 4, 0}},
      {"single bytes of 192 and more are runs", 2, 1, 2, 1, {0xC1, 0xC1, 0xC1, 0xFF}, {0xC1, 0xFF}},
      {"data after the last row is not read", 2, 1, 2, 1, {5, 6, 0xC0}, {5, 6}},
  };
  for (const Case& c : cases) {
    Bytes file;
    file.reserve(128 + c.data.size() + 769);
    // The header is zero but for the four fields set below, so the decode has to work from stride,
    // rows, planes and bytes per line alone.
    file.resize(128);
    put16(&file[12], c.stride);
    put16(&file[14], c.rows);
    file[65] = c.planes;
    put16(&file[66], c.bytesPerLine);
    file.insert(file.end(), c.data.begin(), c.data.end());
    file.push_back(12);
    // Component 3, the red of entry 1, is 255 and the others are 4. The decode gives 6-bit
    // colours, dropping the low two bits: 255 becomes 63 and 4 becomes 1, as checked below.
    for (int i = 0; i < 768; ++i) file.push_back(uint8_t(i == 3 ? 255 : 4));
    const picture::Decoded d = picture::decode(file, "case");
    EXPECT_EQ(d.image.pixels, c.expected) << c.what;
    EXPECT_EQ(d.palette[3], 63) << c.what;
    EXPECT_EQ(d.palette[4], 1) << c.what;
  }
}

// -------------------------------------------------------------- sprites --

// Frames in the set's palette keep their indices both ways.
TEST(SpritesRoundTrip, PngFramesToSpriteFileAndBack) {
  TempDir dir;
  const IndexedImage frames[] = {testImage(1, 1, 1), testImage(20, 32, 2), testImage(7, 3, 3)};
  std::vector<std::string> args = {"sprites", "encode", dir / "set.kel"};
  for (int i = 0; i < 3; ++i) {
    // The set's own palette, widened to the 8 bits a PNG holds. No palette option is given to the
    // encoder, so it is these colours that let the indices through unchanged.
    writePng(dir / ("in" + std::to_string(i) + ".png"), frames[i], widenDac(art::dac()));
    args.push_back(dir / ("in" + std::to_string(i) + ".png"));
  }
  ASSERT_EQ(kit(args).exitCode, 0);
  const Bytes file = readFile(dir / "set.kel");
  // Each frame is three 16-bit words (length, width, height) and its raw pixels: 18 bytes of
  // words, then 1, 20 x 32 = 640 and 7 x 3 = 21 pixels, 680 bytes in all.
  ASSERT_EQ(file.size(), 3 * 6 + 1 + 640 + 21u);
  EXPECT_EQ(get16(&file[0]), 5);  // 4 + 1 x 1
  // The first frame takes 6 + 1 bytes, so the second begins at 7. The length word counts the width
  // and height words (4 bytes) and the pixels, but not itself.
  EXPECT_EQ(get16(&file[7]), 4 + 640);

  ASSERT_EQ(kit({"sprites", "decode", dir / "set.kel", dir / "out"}).exitCode, 0);
  EXPECT_EQ(list(dir / "out"), (std::vector<std::string>{"frame01.png", "frame02.png", "frame03.png"}));
  std::vector<std::string> again = {"sprites", "encode", dir / "again.kel"};
  for (int i = 0; i < 3; ++i) {
    // Decoded frames are numbered from 1 with two digits, so index 0 is frame01.png.
    const std::string name = dir / ("out/frame0" + std::to_string(i + 1) + ".png");
    const png::PalettePng back = png::readPalette(name);
    EXPECT_EQ(back.image.pixels, frames[i].pixels);
    EXPECT_EQ(ffmpegPng(name, frames[i].width, frames[i].height).image.pixels, frames[i].pixels) << "ffmpeg";
    again.push_back(dir / ("out/frame0" + std::to_string(i + 1) + ".png"));
  }
  // The decoded PNGs, given in the same order, have to make the same file byte for byte; the order
  // of the arguments is the order of the frames.
  ASSERT_EQ(kit(again).exitCode, 0);
  EXPECT_EQ(readFile(dir / "again.kel"), file);
}

TEST(SpritesDecode, ReadsWhatTheGameReadsAndRefusesWhatWouldOverrun) {
  Bytes one = {7, 0, 1, 0, 3, 0, 9, 8, 7};                // a 1 x 3 frame
  const Bytes stray = {7, 0, 1, 0, 3, 0, 9, 8, 7, 0xAA};  // and a stray byte after it
  EXPECT_EQ(sprites::decode(stray, "stray").size(), 1u);
  EXPECT_TRUE(sprites::decode({}, "empty").empty());

  // One pixel less: after the 2-byte length word 6 bytes are left where the frame claims 7.
  Bytes shortFrame(one.begin(), one.end() - 1);
  Bytes wrongLength = one;
  // Byte 4 is the low byte of the height. 1 x 2 pixels call for a length of 4 + 2 = 6, so the 7
  // that is still stored contradicts the size.
  wrongLength[4] = 2;  // 1 x 2 in 7 bytes
  Bytes seventeen;
  // Whole, valid frames, one above the limit of 16, so that the count alone is what fails.
  for (int i = 0; i < 17; ++i) seventeen.insert(seventeen.end(), one.begin(), one.end());
  EXPECT_EQ(failureOf([&] { sprites::decode(shortFrame, "short.kel"); }),
            "short.kel: frame 1 needs 7 bytes, the file holds 6");
  EXPECT_EQ(failureOf([&] { sprites::decode(wrongLength, "odd.kel"); }),
            "odd.kel: frame 1 length 7 does not match 1 x 2");
  EXPECT_EQ(failureOf([&] { sprites::decode(seventeen, "many.kel"); }), "many.kel: more than 16 frames");
}

// ------------------------------------------------------------ animation --

// Pictures that call for every kind of chunk: a first picture, a small
// change, scattered noise, black, text on black, a palette change alone.
std::vector<animation::Picture> testPictures() {
  // The order matters: the encoder codes a picture against the one before it, and the chunk types
  // the round trip expects are listed by position in this sequence.
  std::vector<animation::Picture> p;
  // Colours are kept at the 6 bits of the DAC, so that widening them for a PNG and narrowing them
  // again loses nothing.
  Dac dac = narrowRgb(testPalette(9));
  IndexedImage img = testImage(320, 200, 5);
  p.push_back({img, dac});
  for (int x = 10; x < 61; ++x) img.pixels[size_t(100 * 320 + x)] = uint8_t(x);  // an odd-length delta
  // The very last pixel of the picture, so the delta has to skip from row 100 down to row 199 and
  // reach the end of the line.
  img.pixels[199 * 320 + 319] = 1;
  p.push_back({img, dac});
  IndexedImage noise = blankImage(320, 200);
  uint32_t s = 99;
  // The multiplication wraps at 32 bits, and bits 16 to 23 are taken because the low bits of such
  // a generator repeat quickly. Noise leaves no runs to code, so this picture is expected as an
  // uncompressed chunk (16).
  for (uint8_t& v : noise.pixels) s = s * 1103515245 + 12345, v = uint8_t(s >> 16);
  p.push_back({noise, dac});
  // After noise nearly all pixels change, yet the picture is mostly 0: clearing to black (13) and
  // then a line delta (12) is the expected coding.
  IndexedImage sparse = blankImage(320, 200);
  for (int y = 90; y < 110; ++y)
    for (int x = 100; x < 220; x += 2) sparse.pixels[size_t(y * 320 + x)] = 200;
  p.push_back({sparse, dac});
  p.push_back({blankImage(320, 200), dac});
  // Component 21 is the red of entry 7. Its colour chunk holds a 2-byte packet count, a skip byte,
  // a count byte and 3 colour bytes: 7 bytes, which need one more to be even.
  dac[3 * 7] = 1;  // one entry: an odd packet made even
  p.push_back({blankImage(320, 200), dac});
  p.push_back(p.back());  // no change at all
  return p;
}

TEST(AnimationRoundTrip, PngFramesToFliAndBackAgreeWithFfmpeg) {
  TempDir dir;
  const auto pictures = testPictures();
  std::vector<std::string> args = {"animation", "encode", dir / "a.fli", "--speed", "5"};
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string name = dir / ("p" + std::to_string(i) + ".png");
    writePng(name, pictures[i].image, widenDac(pictures[i].palette));
    args.push_back(name);
  }
  ASSERT_EQ(kit(args).exitCode, 0);
  const Bytes file = readFile(dir / "a.fli");
  const animation::FileInfo info = animation::describe(file, "a.fli");
  EXPECT_EQ(info.fileSize, file.size());
  EXPECT_EQ(info.frameCount, pictures.size());
  EXPECT_EQ(info.speed, 5);
  // The file holds one frame more than its header counts: the ring frame, which leads from the
  // last picture back to the first. Here that is 7 pictures and 8 frames.
  ASSERT_EQ(info.frames.size(), pictures.size() + 1);
  // In FLI terms 11 is a 6-bit palette, 12 a line delta, 13 black, 15 byte runs and 16 an
  // uncompressed picture. The empty list is the repeated picture, whose frame holds no chunk.
  const std::vector<std::vector<uint16_t>> expectedChunks = {{11, 15}, {12}, {16}, {13, 12}, {13}, {11}, {}};
  for (size_t i = 0; i < info.frames.size(); ++i) {
    // The ring frame has no entry in the list; its first chunk is checked after the loop.
    if (i < expectedChunks.size()) {
      EXPECT_EQ(info.frames[i].chunkTypes, expectedChunks[i]) << "frame " << i + 1;
    }
    EXPECT_EQ(info.frames[i].size % 2, 0u) << "frame " << i + 1;
  }
  EXPECT_EQ(info.frames.back().chunkTypes.front(), 11);  // the ring frame brings the first palette back

  ASSERT_EQ(kit({"animation", "decode", dir / "a.fli", dir / "out"}).exitCode, 0);
  const auto names = list(dir / "out");
  // Fatal, like the count of ffmpeg's frames below, because the loop indexes both lists by the
  // same number.
  ASSERT_EQ(names.size(), pictures.size() + 1);
  EXPECT_EQ(names.back(), "frame008.png");
  const auto ffmpeg = ffmpegFrames(dir / "a.fli");
  ASSERT_EQ(ffmpeg.size(), pictures.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    // With 7 pictures, index 7 wraps to 0, the picture the ring frame has to restore.
    const auto& want = pictures[i % pictures.size()];  // the ring frame shows the first again
    const png::PalettePng ours = png::readPalette(dir / ("out/" + names[i]));
    EXPECT_EQ(ours.image.pixels, want.image.pixels) << names[i];
    EXPECT_EQ(ours.palette, widenDac(want.palette)) << names[i];
    const flic::Picture read = ffmpegPng(dir / ("out/" + names[i]), animation::kWidth, animation::kHeight);
    EXPECT_EQ(read.image.pixels, want.image.pixels) << names[i] << " read by ffmpeg";
    EXPECT_EQ(read.palette, widenDac(want.palette)) << names[i] << " read by ffmpeg";
    EXPECT_EQ(ffmpeg[i].image.pixels, want.image.pixels) << "ffmpeg, frame " << i + 1;
    EXPECT_EQ(ffmpeg[i].palette, widenDac(want.palette)) << "ffmpeg, frame " << i + 1;
  }
}

// ------------------------------------------------- PNGs encoded ahead --

// More pictures than may wait for the encoder, so that it is both ahead and
// behind: each file handed on is the picture added at its place, as libpng
// reads it back, in the bytes the one-thread encoder makes.
TEST(PaletteEncodeAhead, HandsOnEveryPictureInOrder) {
  TempDir dir;
  constexpr int kPictures = 40;
  std::vector<Bytes> files;
  {
    // The taker writes to files by reference, so files is declared outside this block and outlives
    // the encoder.
    png::EncodeAhead encoder([&](const Bytes& png) { files.push_back(png); });
    // Seeds are odd because the test picture's generator sets the lowest bit: 2 and 3 would draw
    // the same picture, and a swap of neighbours would go unseen.
    for (int i = 0; i < kPictures; ++i) encoder.add(testImage(320, 200, uint32_t(2 * i + 1)), testPalette(uint32_t(i)));
    // Pictures may still be waiting after the last add; the files are counted only once finish has
    // returned.
    encoder.finish();
  }
  ASSERT_EQ(files.size(), size_t(kPictures));
  for (int i = 0; i < kPictures; ++i) {
    SCOPED_TRACE(i);
    const IndexedImage image = testImage(320, 200, uint32_t(2 * i + 1));
    const Rgb8 palette = testPalette(uint32_t(i));
    EXPECT_EQ(files[size_t(i)], png::encodePalette(image, palette));
    writeFileAtomically(dir / "frame.png", files[size_t(i)]);
    const png::PalettePng back = png::readPalette(dir / "frame.png");
    EXPECT_EQ(back.image.pixels, image.pixels);
    EXPECT_TRUE(back.palette == palette);
  }
}

// A failure on either thread reaches the caller, and nothing is handed on
// after it: the taker's own (a full disk), or a picture that cannot be
// encoded (libpng refuses a picture of no pixels).
TEST(PaletteEncodeAhead, AFailureReachesTheCallerAndEndsTheHandingOn) {
  struct Case {
    const char* what;
    int failingAt;    // the picture that fails
    bool takerFails;  // else its encoding does
  };
  for (const Case c : {Case{"the taker at the 5th", 4, true}, Case{"the encoding of the 30th", 29, false},
                       Case{"the taker at the 1st", 0, true}}) {
    SCOPED_TRACE(c.what);
    // Declared outside the lambda, so the count survives the encoder when the failure unwinds it.
    size_t taken = 0;
    const std::string failure = failureOf([&] {
      png::EncodeAhead encoder([&](const Bytes&) {
        // taken is still the index of the picture being handed on, as it is raised only after this
        // test: the 5th call sees 4, throws, and leaves the count at 4.
        if (c.takerFails && int(taken) == c.failingAt) fail("frame.png", "cannot write: No space left on device");
        ++taken;
      });
      // The failure may come out of an add or of finish; failureOf covers both, so the test does
      // not depend on how far the encoding has run ahead.
      for (int i = 0; i < 40; ++i)
        encoder.add(!c.takerFails && i == c.failingAt ? IndexedImage{} : testImage(320, 200, 1), testPalette(1));
      encoder.finish();
    });
    // The pictures before the failing one are all handed on: with the 30th failing, exactly 29 are
    // taken, although later ones were perhaps encoded already.
    EXPECT_EQ(taken, size_t(c.failingAt));
    if (c.takerFails)
      EXPECT_EQ(failure, "frame.png: cannot write: No space left on device");
    else
      EXPECT_EQ(failure.rfind("(png): ", 0), 0u) << failure;
  }
}

// -------------------------------------------------------------- failures --

TEST(CommandFailures, OneLineNamingTheFileExitOneNoOutput) {
  TempDir dir;
  writeFileAtomically(dir / "text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
  // 2 x 2 pixels of 3 bytes, a valid PNG but without a palette.
  writeFileAtomically(dir / "rgb.png", png::encodeRgb(2, 2, std::vector<uint8_t>(12, 9)));
  writePng(dir / "small.png", testImage(10, 10, 1), testPalette(1));
  // One pixel above the limit of 4096.
  writePng(dir / "wide.png", testImage(4097, 1, 1), testPalette(1));
  const Bytes small = readFile(dir / "small.png");
  // 60 bytes keep the 8-byte signature and the 25-byte header chunk, so the file is still
  // recognised as a PNG and fails further in, unlike text.png.
  writeFileAtomically(dir / "cut.png", Bytes(small.begin(), small.begin() + 60));
  Bytes picture = picture::encode(testImage(8, 8, 1), testPalette(1));
  // Less the 128-byte header and the 769-byte palette trailer, 900 bytes leave 3 of coded data,
  // too few for these 8 x 8 pixels.
  writeFileAtomically(dir / "cut.kel", Bytes(picture.begin(), picture.begin() + 900));
  // The length word asks for 9 bytes and 5 follow. 2 x 2 pixels would call for 8, so the length
  // disagrees with the size too; the message expected below shows that the missing bytes are
  // reported first.
  writeFileAtomically(dir / "short.kel", Bytes{9, 0, 2, 0, 2, 0, 1});
  // A file header of 128 bytes and one frame header of 16, all zero but for the FLC magic set
  // next. The width and height therefore read as 0 x 0, which is what the decode is to complain
  // about.
  Bytes fli(128 + 16, 0);
  put16(&fli[4], 0xAF12);
  writeFileAtomically(dir / "flc.fli", fli);

  struct Case {
    std::vector<std::string> args;
    // named is the file the message has to begin its complaint with, followed by a colon; says is
    // a part of the reason, not the whole text.
    std::string named, says;
  } cases[] = {
      {{"picture", "decode", dir / "missing.kel", dir / "out"}, "missing.kel", "not found"},
      {{"picture", "decode", dir / "cut.kel", dir / "out"}, "cut.kel", "pixel data ends after"},
      {{"picture", "encode", dir / "text.png", dir / "out"}, "text.png", "not a PNG"},
      {{"picture", "encode", dir / "rgb.png", dir / "out", "--palette-of-picture"},
       "rgb.png",
       "--palette-of-picture keeps a palette PNG's own palette: this PNG has none"},
      {{"picture", "encode", dir / "small.png", dir / "out", "--stride", "5"}, "small.png", "smaller than the width"},
      {{"picture", "encode", dir / "wide.png", dir / "out"}, "wide.png", "picture larger than 4096 x 4096"},
      {{"picture", "encode", dir / "cut.png", dir / "out"}, "cut.png", "bad PNG: "},
      {{"animation", "encode", dir / "out", "--speed", "5", dir / "rgb.png"}, "rgb.png", "not a palette PNG"},
      {{"animation", "encode", dir / "out", "--speed", "5", dir / "wide.png"}, "wide.png", "larger than 4096 x 4096"},
      {{"animation", "encode", dir / "out", "--speed", "5", dir / "cut.png"}, "cut.png", "bad PNG: "},
      {{"sprites", "decode", dir / "short.kel", dir / "out"}, "short.kel", "frame 1 needs 9 bytes"},
      {{"animation", "decode", dir / "flc.fli", dir / "out"}, "flc.fli", "the size 0 x 0 holds no picture"},
      {{"animation", "encode", dir / "out", "--speed", "5", dir / "small.png"}, "small.png", "not 320 x 200"},
      {{"info", dir / "short.kel"}, "short.kel", "needs 9 bytes"},
  };
  for (const Case& c : cases) {
    const Result r = kit(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[1];
    EXPECT_NE(r.output.find(c.named + ": "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    // Exactly one line break: a second message, or a line left unfinished, fails here.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    // All cases that write anything write to the same name, so it must be absent after each one,
    // as must the temporary out.part.
    EXPECT_FALSE(exists(dir / "out")) << c.args[0] << " " << c.args[1];
    EXPECT_FALSE(exists(dir / "out.part"));
  }
  EXPECT_EQ(kit({"--help"}).exitCode, 0);
  EXPECT_EQ(kit({"unknown"}).exitCode, 1);
}

}  // namespace
}  // namespace assetkit::test
