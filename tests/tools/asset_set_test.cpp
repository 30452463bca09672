// SPDX-License-Identifier: GPL-2.0-or-later
// The generated asset set: kinds and frame counts, the game's numbers, stable bytes, and independent decoders agreeing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "game/catalogue.h"
#include "tests/tools/assetkit_support.h"
#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/art/asset_set.h"
#include "tools/assetkit/art/figures.h"
#include "tools/assetkit/art/palette.h"
#include "tools/assetkit/art/pictures.h"
#include "tools/assetkit/game_readers.h"
#include "tools/assetkit/picture_file.h"
#include "tools/assetkit/sprite_file.h"

namespace assetkit::test {
namespace {

namespace fs = std::filesystem;
using art::assetFiles;
using art::Kind;

// The set, generated once for the whole suite.
class AssetSet : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder is created here rather than by a static object, so it exists from the start of
    // the suite until TearDownTestSuite deletes it. It has to come before the kit's run, which
    // takes its path.
    dir = new TempDir;
    ASSERT_EQ(kit({"generate", dir->path}).exitCode, 0);
  }
  static void TearDownTestSuite() { delete dir; }
  // Reads the disk on each call and hands back a fresh copy, so a test can change its bytes
  // without touching the folder the tests share.
  static Bytes file(const std::string& name) { return readFile(*dir / name); }
  static picture::Decoded picture(const std::string& name) { return picture::decode(file(name), name); }
  static TempDir* dir;
};
TempDir* AssetSet::dir = nullptr;

// The weights add up to 100, so the result stays on the palette's own scale: white (63, 63, 63)
// gives 63, and pure blue (0, 0, 63) gives 693 / 100 = 6 after integer division.
int luminance(const Dac& d, uint8_t i) { return (d[i * 3u] * 30 + d[i * 3u + 1] * 59 + d[i * 3u + 2] * 11) / 100; }

TEST_F(AssetSet, EveryFileHasItsKindAndFrameCount) {
  std::set<std::string> names;
  for (const auto& f : assetFiles()) {
    // A name listed twice would collapse into one entry here and leave the count after the loop
    // short.
    names.insert(f.name);
    const Bytes bytes = file(f.name);
    switch (f.kind) {
      case Kind::Picture: {
        const picture::Header h = picture::decode(bytes, f.name).header;
        EXPECT_EQ(h.stride, 320) << f.name;
        EXPECT_EQ(h.rowCount, 200) << f.name;
        EXPECT_EQ(h.planes, 1) << f.name;
        EXPECT_EQ(h.bytesPerLine, 320) << f.name;
        break;
      }
      case Kind::Sprites: EXPECT_EQ(sprites::decode(bytes, f.name).size(), size_t(f.frames)) << f.name; break;
      case Kind::Animation: {
        const auto info = animation::describe(bytes, f.name);
        EXPECT_EQ(info.frameCount, f.frames) << f.name;
        // The added one is the ring frame, which frameCount leaves out. A speed unit lasts 65 *
        // 256 ticks of the PC's 1193182 Hz timer, about 13.95 ms. At speed 6 a frame takes 83.7
        // ms, so 59 frames give 60 pauses and 5020 ms, which passes, while 58 frames give 4937 ms
        // and fail.
        const double playerMs = (info.frameCount + 1) * info.speed * 65.0 * 256.0 * 1000.0 / 1193182.0;
        EXPECT_GE(playerMs, 5000.0) << "at least five seconds in the player";
        break;
      }
    }
  }
  EXPECT_EQ(names.size(), 26u);
  EXPECT_EQ(list(dir->path).size(), 27u);  // and the manifest, nothing else
}

// The manifest names every file of the set with the size it has on disk, in
// the set's order, and nothing else.
TEST_F(AssetSet, TheManifestListsEveryFileWithItsSize) {
  // The bytes and their count come from two separate reads; both temporaries live until the string
  // has copied the text.
  std::istringstream manifest(
      std::string(reinterpret_cast<const char*>(file(art::kManifestName).data()), file(art::kManifestName).size()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(manifest, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  // Fatal, because the loop below uses a line's number as an index into the set.
  ASSERT_EQ(lines.size(), assetFiles().size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string name = assetFiles()[i].name;
    EXPECT_EQ(lines[i], name + " " + std::to_string(std::filesystem::file_size(*dir / name))) << name;
  }
}

TEST_F(AssetSet, TwoRunsAndTheBuildsDataAreTheSameBytes) {
  TempDir again;
  ASSERT_EQ(kit({"generate", again.path}).exitCode, 0);
  // The build's own data folder is optional: without it, or for a file it lacks, the test still
  // compares the two generated runs.
  const bool built = exists(BORVIK_DATA_DIR);
  for (const auto& f : assetFiles()) {
    EXPECT_TRUE(readFile(again / f.name) == file(f.name)) << f.name;
    if (built && exists(std::string(BORVIK_DATA_DIR) + "/" + f.name)) {
      EXPECT_TRUE(readFile(std::string(BORVIK_DATA_DIR) + "/" + f.name) == file(f.name))
          << "data/" << f.name << " differs: is the build's data folder stale?";
    }
  }
}

// A generate over a set already there leaves a file of the same bytes alone
// (its time too, so a rebuild touches nothing), puts the set's bytes over a
// stale file, and over a FIFO of a set file's name without waiting on it.
TEST_F(AssetSet, AGenerateOverAnOldSetKeepsTheSameFilesAndReplacesTheRest) {
  TempDir again;
  ASSERT_EQ(kit({"generate", again.path}).exitCode, 0);
  const std::string same = again / assetFiles()[0].name, stale = again / assetFiles()[1].name,
                    fifo = again / assetFiles()[2].name;
  const fs::file_time_type longAgo = fs::last_write_time(same) - std::chrono::hours(24 * 365);
  fs::last_write_time(same, longAgo);
  writeFileAtomically(stale, Bytes{'o', 'l', 'd'});
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(kit({"generate", again.path}).exitCode, 0);
  EXPECT_EQ(fs::last_write_time(same), longAgo);
  EXPECT_TRUE(readFile(stale) == file(assetFiles()[1].name));
  EXPECT_TRUE(fs::is_regular_file(fifo));
  EXPECT_TRUE(readFile(fifo) == file(assetFiles()[2].name));
}

// ImageMagick reads each picture's pixels (through a copy whose palette is
// the grey ramp, so its grey levels are the indices) and its palette as the
// game's reader does, and as the kit's checking decoder does.
TEST_F(AssetSet, ImageMagickReadsEveryPictureAsTheGameDoes) {
  for (const auto& f : assetFiles()) {
    if (f.kind != Kind::Picture) continue;
    const Bytes bytes = file(f.name);
    const picture::Decoded ours = game::loadPicture(*dir / f.name);
    const picture::Decoded checked = picture::decode(bytes, f.name);
    EXPECT_EQ(checked.image.pixels, ours.image.pixels) << f.name;
    EXPECT_EQ(checked.palette, ours.palette) << f.name;
    // Cuts off just the 768 palette bytes that end a 256-colour PCX file; the header, the coded
    // pixels and the marker byte before the palette stay as they are.
    Bytes grey(bytes.begin(), bytes.end() - 768);
    // Three equal bytes per entry: bytes 600 to 602 all become 200, so a pixel of index 200 comes
    // out as grey level 200.
    for (int i = 0; i < 768; ++i) grey.push_back(uint8_t(i / 3));
    writeFileAtomically(*dir / "grey.pcx", grey);
    // The format is named because the set's file extensions do not tell it. The shell helper mixes
    // standard error into the output, so a warning from convert would also upset the comparison.
    const Result indices = shell("convert 'pcx:" + (*dir / "grey.pcx") + "' -depth 8 gray:-");
    ASSERT_EQ(indices.exitCode, 0) << f.name;
    // Given both ends of both ranges, std::equal also fails on a different length. The cast
    // matters where char is signed: index 200 would otherwise arrive as -56.
    EXPECT_TRUE(std::equal(ours.image.pixels.begin(), ours.image.pixels.end(), indices.output.begin(),
                           indices.output.end(), [](uint8_t a, char b) { return a == uint8_t(b); }))
        << f.name;
    const Result rgb = shell("convert 'pcx:" + (*dir / f.name) + "' -depth 8 rgb:-");
    // Checked before the loop, which reads three bytes at p * 3 for each of the 64000 pixels.
    ASSERT_EQ(rgb.output.size(), 64000u * 3) << f.name;
    const Rgb8 palette = widenDac(ours.palette);
    for (size_t p = 0; p < 64000; ++p)
      ASSERT_EQ(0, std::memcmp(&palette[ours.image.pixels[p] * 3u], &rgb.output[p * 3], 3)) << f.name << " pixel " << p;
  }
  // The tests share this folder, and the one that counts its files expects 27 whatever order they
  // run in.
  std::remove((*dir / "grey.pcx").c_str());
}

TEST_F(AssetSet, ClosingAnimationUsesEveryChunkKindEndsWithTheRingAndPlaysAsFfmpegDecodesIt) {
  const Bytes bytes = file("h1.rvd");
  std::set<uint16_t> kinds;
  for (const auto& frame : animation::describe(bytes, "h1.rvd").frames)
    kinds.insert(frame.chunkTypes.begin(), frame.chunkTypes.end());
  // Equality of sets works both ways: a kind the animation never uses fails the test, and so does
  // one outside these five.
  EXPECT_EQ(kinds, (std::set<uint16_t>{11, 12, 13, 15, 16}));
  const auto ours = game::playFrames(bytes, "h1.rvd");
  // The last picture played is the ring frame; it has to restore both the pixels and the palette
  // of the first for the loop to close.
  EXPECT_EQ(ours.back().image.pixels, ours.front().image.pixels);
  EXPECT_EQ(ours.back().palette, ours.front().palette);
  const auto ffmpeg = ffmpegFrames(*dir / "h1.rvd");
  ASSERT_EQ(ffmpeg.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ffmpeg[i].image.pixels, ours[i].image.pixels) << "frame " << i + 1;
    // The ffmpeg side already holds 8-bit colours in its palette, so the game's 6-bit ones are
    // widened before the comparison.
    EXPECT_EQ(ffmpeg[i].palette, widenDac(ours[i].palette)) << "frame " << i + 1;
  }
}

// Where the game draws on the pictures, by the game's own numbers: floors under
// the hero's feet on each room's hero line, the status corner, the status
// lines' palette entries and the prompt's text row.
TEST_F(AssetSet, PicturesFitTheGamesNumbers) {
  // The prompt picture supplies the reference palette; each room is held to it below, so the
  // brightness check here counts for the rooms too.
  const Dac shared = picture("kel5.kel").palette;
  for (uint8_t signal : {::game::kEnemiesLineColour, ::game::kHealthLineColour, art::kPromptText})
    EXPECT_GE(luminance(shared, signal), 30) << int(signal);

  // The fatal assertion leaves just this lambda: a bright pixel ends the corner check for that
  // picture, and the test goes on with the next steps.
  auto checkCorner = [&](const picture::Decoded& d, const std::string& name) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 76; ++x) ASSERT_LE(luminance(d.palette, d.image.at(x, y)), 8) << name << " " << x << "," << y;
  };
  auto checkSignalsUnused = [&](const picture::Decoded& d, const std::string& name) {
    for (uint8_t signal : {::game::kEnemiesLineColour, ::game::kHealthLineColour, art::kPromptText})
      EXPECT_EQ(std::count(d.image.pixels.begin(), d.image.pixels.end(), signal), 0) << name << " uses " << int(signal);
  };
  for (int n = 1; n <= ::game::kRooms; ++n) {
    const std::string name = ::game::RoomCatalogue[n].PictureName;
    const picture::Decoded room = picture(name);
    EXPECT_EQ(room.palette, shared) << name;
    checkCorner(room, name);
    checkSignalsUnused(room, name);
    // The hero covers the rows from HeroTopY to HeroTopY + kHeroHeight - 1, so this is the first
    // row below the feet.
    const int floorY = ::game::RoomCatalogue[n].HeroTopY + art::kHeroHeight;
    // The leftmost pixel sets the colour that the whole row must share, so the hero has floor
    // under him at any x. The row above must differ at the left edge, which places the top of the
    // floor exactly here.
    const uint8_t edge = room.image.at(0, floorY);
    for (int x = 0; x < 320; ++x) ASSERT_EQ(room.image.at(x, floorY), edge) << name << " floor at x " << x;
    EXPECT_NE(room.image.at(0, floorY - 1), edge) << name;
  }
  const picture::Decoded prompt = picture("kel5.kel");
  checkSignalsUnused(prompt, "kel5.kel");
  for (int y = art::kPromptTextTop; y < art::kPromptTextBottom; ++y)
    for (int x = art::kPromptTextLeft; x < art::kPromptTextRight; ++x)
      ASSERT_EQ(prompt.image.at(x, y), 0) << x << "," << y;

  // Pictures shown with another's palette carry the same one.
  EXPECT_EQ(picture("lumora1.rvd").palette, picture("lumora6.rvd").palette);
  EXPECT_EQ(picture("kel1.kel").palette, picture("kel2.kel").palette);
  EXPECT_EQ(picture("kel11.kel").palette, picture("kel12.kel").palette);
}

TEST_F(AssetSet, FiguresStandOnTheirLines) {
  const auto hero = sprites::decode(file("kel15.kel"), "kel15.kel");
  for (const auto& f : hero) {
    ASSERT_EQ(f.width, art::kHeroWidth);
    ASSERT_EQ(f.height, art::kHeroHeight);
    // Points at the first pixel of the last row; the size assertions above guarantee that such a
    // row exists.
    const auto bottom = f.pixels.end() - f.width;
    EXPECT_TRUE(std::any_of(bottom, f.pixels.end(), [](uint8_t p) { return p != 0; })) << "feet on the last row";
  }
  // Enemies are drawn one row lower in each later frame; their feet stay put
  // (the slime's on the frames where it lands).
  const struct {
    const char* name;
    std::vector<int> grounded;
  } walkers[] = {{"kel19.kel", {1, 2, 3, 4}}, {"kel18.kel", {1, 5}}};
  for (const auto& w : walkers) {
    const auto frames = sprites::decode(file(w.name), w.name);
    std::set<int> feet;
    // Frames are numbered from 1 here, hence the n - 1 when indexing.
    for (int n : w.grounded) {
      // Rows are scanned downwards, so the last assignment leaves the lowest row with a pixel
      // other than 0.
      int lowest = 0;
      for (int y = 0; y < frames[size_t(n - 1)].height; ++y)
        for (int x = 0; x < frames[size_t(n - 1)].width; ++x)
          if (frames[size_t(n - 1)].at(x, y)) lowest = y;
      // Adds the row's shift on screen to its place in the sprite. Feet on row 40 of frame 1 and
      // row 36 of frame 5 both give 41, and equal sums leave one element in the set.
      feet.insert(lowest + n);
    }
    EXPECT_EQ(feet.size(), 1u) << w.name;
  }
}

}  // namespace
}  // namespace assetkit::test
