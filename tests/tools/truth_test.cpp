// SPDX-License-Identifier: GPL-2.0-or-later
// The kit never silently wrong: FLIs the game's player shows otherwise than their chunks say, and PNGs of other palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/tools/assetkit_support.h"
#include "tests/tools/flc_writer.h"
#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/art/asset_set.h"
#include "tools/assetkit/art/palette.h"
#include "tools/assetkit/flic_file.h"
#include "tools/assetkit/game_readers.h"
#include "tools/assetkit/picture_file.h"
#include "tools/assetkit/png_io.h"
#include "tools/assetkit/sprite_file.h"

namespace assetkit::test {
namespace {

using flc::Chunk;

size_t lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

// Pictures a test draws, and the FLI chunks of the tests' own writer that make them.
struct Drawn {
  std::vector<animation::Picture> pictures;  // the DAC colours, as the game shows them
  std::vector<std::vector<Chunk>> frames;    // one a picture, then the ring frame
};

// count pictures of 320 x 200: the first whole (6-bit colours, a byte run),
// each later one a band of changed rows (a line delta), every third with one
// colour changed too (a colour chunk of one entry: 7 bytes of data). With
// padColours, such a chunk is padded to 8 bytes as many writers leave it, and
// the line delta follows it in the same frame.
Drawn drawn(int count) {
  Drawn d;
  Rgb8 palette = testPalette(4);
  IndexedImage image = testImage(320, 200, 9);
  auto add = [&](const IndexedImage& before, const Rgb8& paletteBefore, std::vector<Chunk> chunks) {
    d.pictures.push_back({image, narrowRgb(palette)});
    d.frames.push_back(std::move(chunks));
    (void)before;
    (void)paletteBefore;
  };
  add(image, palette,
      {{flic::kColour64, flc::colour64Changes(Rgb8{}, palette)}, {flic::kByteRun, flc::byteRun(image)}});
  for (int n = 1; n < count; ++n) {
    const IndexedImage before = image;
    const Rgb8 paletteBefore = palette;
    std::vector<Chunk> chunks;
    if (n % 3 == 0) {
      palette[size_t(3 * (n % 200) + 1)] = widen6(uint8_t((palette[size_t(3 * (n % 200) + 1)] >> 2) ^ 0x21));
      chunks.push_back({flic::kColour64, flc::colour64Changes(paletteBefore, palette)});
    }
    for (int y = (n * 17) % 180; y < (n * 17) % 180 + 12; ++y)
      for (int x = 0; x < 320; x += 3) image.pixels[size_t(y) * 320 + size_t(x)] = uint8_t(n * 7 + x);
    chunks.push_back({flic::kLineDelta, flc::lineDelta(before, image)});
    add(before, paletteBefore, std::move(chunks));
  }
  // The ring frame: back to the first picture.
  d.frames.push_back({{flic::kColour64, flc::colour64Changes(palette, testPalette(4))},
                      {flic::kLineDelta, flc::lineDelta(image, d.pictures.front().image)}});
  return d;
}

Bytes fliOf(const Drawn& d, bool padColours) {
  return flc::file(320, 200, d.frames, {.magic = flic::kFliMagic, .speed = 5, .padOddChunks = padColours});
}

// Gives the frames first..last (1 for the first) another magic.
void setFrameMagic(Bytes& file, size_t first, size_t last, uint16_t magic) {
  size_t at = flic::kHeaderBytes;
  for (size_t n = 1; n <= last && at + flic::kFrameHeaderBytes <= file.size(); ++n) {
    if (n >= first) put16(&file[at + flic::kFrameMagicAt], magic);
    at += get32(&file[at]);
  }
}

// The converted FLI, played by the game's player, shows the drawn pictures and then the first again.
void expectPlaysAsDrawn(const std::string& path, const Drawn& d) {
  const auto shown = game::playFrames(readFile(path), path);
  ASSERT_EQ(shown.size(), d.pictures.size() + 1);
  for (size_t i = 0; i < shown.size(); ++i) {
    const animation::Picture& want = d.pictures[i % d.pictures.size()];
    EXPECT_TRUE(shown[i].image.pixels == want.image.pixels) << "picture " << i + 1;
    EXPECT_TRUE(shown[i].palette == want.palette) << "picture " << i + 1;
  }
}

// Frames 10 to 20 of another magic (F5FAh): the game's player plays them, so
// the kit reads them as frames; convert keeps them, and info says so.
TEST(KitTruth, FramesOfAnotherMagicArePlayedAndConverted) {
  TempDir dir;
  const Drawn d = drawn(30);
  Bytes file = fliOf(d, false);
  setFrameMagic(file, 10, 20, 0xF5FA);
  writeFileAtomically(dir / "magic.fli", file);

  const Result info = kit({"info", dir / "magic.fli"});
  EXPECT_EQ(info.exitCode, 0) << info.output;
  EXPECT_NE(info.output.find("frames 10 to 20 carry magic F5FAh, not F1FAh: the game's player plays them as frames"),
            std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("the game can play it as its closing animation"), std::string::npos) << info.output;

  const Result convert = kit({"animation", "convert", dir / "magic.fli", dir / "h1.rvd"});
  ASSERT_EQ(convert.exitCode, 0) << convert.output;
  expectPlaysAsDrawn(dir / "h1.rvd", d);
}

// Colour chunks of 7 bytes whose size says 8, followed by a line delta: the
// player, walking by contents, shows those frames otherwise. info says which
// and why, check refuses the file as h1.rvd, and convert makes an FLI the
// player shows as drawn.
TEST(KitTruth, ColourChunksWhoseSizeDisagreesWithTheirContents) {
  TempDir dir;
  const Drawn d = drawn(30);
  writeFileAtomically(dir / "padded.fli", fliOf(d, true));

  const Result info = kit({"info", dir / "padded.fli"});
  EXPECT_EQ(info.exitCode, 0) << info.output;
  EXPECT_NE(info.output.find("the game plays it as its closing animation, but not as meant: the game's player shows "),
            std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("frame 4's chunk 1 (colour (6-bit)) says 14 bytes, its contents take 13, and the player "
                             "walks chunks by their contents"),
            std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("'animation convert' makes an FLI that plays as meant"), std::string::npos) << info.output;
  EXPECT_EQ(info.output.find("the game can play it"), std::string::npos) << info.output;

  std::filesystem::create_directories(dir / "mod");
  writeFileAtomically(dir / "mod/h1.rvd", fliOf(d, true));
  const Result check = kit({"check", dir / "mod"});
  EXPECT_EQ(check.exitCode, 1) << check.output;
  EXPECT_NE(check.output.find("h1.rvd: cannot be used: the game plays it as its closing animation, but not as meant"),
            std::string::npos)
      << check.output;

  const Result convert = kit({"animation", "convert", dir / "padded.fli", dir / "h1.rvd"});
  ASSERT_EQ(convert.exitCode, 0) << convert.output;
  expectPlaysAsDrawn(dir / "h1.rvd", d);
  const Result after = kit({"info", dir / "h1.rvd"});
  EXPECT_NE(after.output.find("the game can play it as its closing animation"), std::string::npos) << after.output;

  // The same file unpadded plays as meant.
  writeFileAtomically(dir / "mod/h1.rvd", fliOf(d, false));
  EXPECT_EQ(kit({"check", dir / "mod"}).exitCode, 0);
}

// A room in another palette: a palette PNG that would recolour the sprites is
// refused naming the first such colour, unless --palette-of-picture; an RGB PNG
// takes the set's colours, the nearest where they differ, with the largest error said.
TEST(KitTruth, PicturesOfOtherPalettesNeverRecolourTheSpritesSilently) {
  TempDir dir;
  const Rgb8 set = widenDac(art::dac());
  const Bytes room = art::build(*assetkit::set::find("kel13.kel"));
  const picture::Decoded original = picture::decode(room, "kel13.kel");
  IndexedImage image = original.image;

  // The palette reversed, with every colour's green cut by 12: another palette,
  // none of whose sprite entries keeps its colour, and colours the set lacks.
  Rgb8 other{};
  IndexedImage reindexed = image;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      other[size_t(3 * (255 - i) + c)] = uint8_t(std::max(0, set[size_t(3 * i + c)] - (c == 1) * 12));
  for (uint8_t& v : reindexed.pixels) v = uint8_t(255 - v);
  writeFileAtomically(dir / "other.png", png::encodePalette(reindexed, other));
  const Result refused = kit({"picture", "encode", dir / "other.png", dir / "out.kel"});
  EXPECT_EQ(refused.exitCode, 1) << refused.output;
  EXPECT_EQ(lines(refused.output), 1u) << refused.output;
  EXPECT_NE(
      refused.output.find("other.png: its palette is not the set's and would change the sprites' colours: entry 1 "
                          "is "),
      std::string::npos)
      << refused.output;
  EXPECT_FALSE(exists(dir / "out.kel"));

  // Asked for, the palette is kept, and a line says what it does.
  const Result kept = kit({"picture", "encode", dir / "other.png", dir / "out.kel", "--palette-of-picture"});
  EXPECT_EQ(kept.exitCode, 0) << kept.output;
  EXPECT_NE(kept.output.find("its own palette kept: the sprites drawn over it change colour"), std::string::npos)
      << kept.output;
  const Result keptInfo = kit({"info", dir / "out.kel"});
  EXPECT_NE(keptInfo.output.find("palette: not the set's"), std::string::npos) << keptInfo.output;

  // Only reordered: every colour is the set's, so the picture comes out in the set's palette, pixel for pixel.
  Rgb8 reversed{};
  for (int i = 0; i < 256; ++i) std::copy_n(&set[size_t(3 * i)], 3, &reversed[size_t(3 * (255 - i))]);
  writeFileAtomically(dir / "reordered.png", png::encodePalette(reindexed, reversed));
  ASSERT_EQ(kit({"picture", "encode", dir / "reordered.png", dir / "reordered.kel"}).exitCode, 0);
  const picture::Decoded back = picture::decode(readFile(dir / "reordered.kel"), "reordered.kel");
  EXPECT_TRUE(back.palette == art::dac());
  for (size_t i = 0; i < image.pixels.size(); ++i)
    ASSERT_TRUE(std::equal(&set[size_t(3 * back.image.pixels[i])], &set[size_t(3 * back.image.pixels[i] + 3)],
                           &set[size_t(3 * image.pixels[i])]))
        << "pixel " << i;

  // The other palette's colours as RGB (ImageMagick's own writing): each the nearest of the set's.
  ASSERT_EQ(shell("convert '" + (dir / "other.png") + "' PNG24:'" + (dir / "rgb.png") + "'").exitCode, 0);
  const Result rgb = kit({"picture", "encode", dir / "rgb.png", dir / "rgb.kel"});
  EXPECT_EQ(rgb.exitCode, 0) << rgb.output;
  EXPECT_NE(rgb.output.find("not in the set's palette and took the nearest entry; the largest error is "),
            std::string::npos)
      << rgb.output;
  EXPECT_NE(kit({"info", dir / "rgb.kel"}).output.find("palette: the set's"), std::string::npos);
  // The signal colours (the status lines', the prompt's) are no room's, however near.
  const std::vector<uint8_t> mapped = picture::decode(readFile(dir / "rgb.kel"), "rgb.kel").image.pixels;
  for (uint8_t signal : {art::kEnemiesLine, art::kHealthLine, art::kPromptText})
    EXPECT_EQ(std::count(mapped.begin(), mapped.end(), signal), 0) << int(signal);
  // Even a pixel of exactly a signal colour takes another entry, and the line says how far it is.
  std::vector<uint8_t> signals;
  for (uint8_t signal : {art::kEnemiesLine, art::kHealthLine, art::kPromptText})
    signals.insert(signals.end(), &set[size_t(3 * signal)], &set[size_t(3 * signal + 3)]);
  writeFileAtomically(dir / "signals.png", png::encodeRgb(3, 1, signals));
  const Result signalRun = kit({"picture", "encode", dir / "signals.png", dir / "signals.kel"});
  EXPECT_NE(signalRun.output.find("3 colours are not in the set's palette"), std::string::npos) << signalRun.output;
  for (uint8_t v : picture::decode(readFile(dir / "signals.kel"), "signals.kel").image.pixels)
    EXPECT_TRUE(v != art::kEnemiesLine && v != art::kHealthLine && v != art::kPromptText) << int(v);
  // Each pixel at most the green's 12 away from its colour in the PNG.
  const picture::Decoded fromRgb = picture::decode(readFile(dir / "rgb.kel"), "rgb.kel");
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    long squared = 0;
    for (int c = 0; c < 3; ++c) {
      const long diff = long(set[size_t(3 * fromRgb.image.pixels[i] + c)]) - other[size_t(3 * reindexed.pixels[i] + c)];
      squared += diff * diff;
    }
    ASSERT_LE(squared, 144) << "pixel " << i;
  }
}

}  // namespace
}  // namespace assetkit::test
