// SPDX-License-Identifier: GPL-2.0-or-later
// The README's modding route walked as written: an FLC converted, a room re-coloured from an RGB PNG, a mod folder played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "headless_run.h"
#include "tests/tools/flc_writer.h"
#include "tools/assetkit/picture_file.h"
#include "winning_plan.h"

namespace {

namespace fs = std::filesystem;
using assetkit::Bytes;
using assetkit::IndexedImage;
using assetkit::Rgb8;
using headless::Env;

// The commands of the README's "A mod folder" block, in order.
std::vector<std::string> readmeRoute() {
  std::ifstream in(std::string(BORVIK_SOURCE_DIR) + "/README.md");
  std::vector<std::string> block;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "### A mod folder") inSection = true;
    if (!inSection) continue;
    if (line.rfind("    ", 0) == 0) {
      block.push_back(line.substr(4));
    } else if (!block.empty()) {
      break;
    }
  }
  return block;
}

// A command line as run here: the build tree's path for "build/", a trailing comment cut.
std::string inBuildTree(std::string line) {
  if (const size_t comment = line.find("  #"); comment != std::string::npos) line.resize(comment);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const std::string build = fs::path(BORVIK_BIN_DIR).parent_path().string() + "/";
  for (size_t at = 0; (at = line.find("build/", at)) != std::string::npos; at += build.size())
    line.replace(at, 6, build);
  return line;
}

// Twelve pictures a modder's tool might write: whole first (8-bit colours, a
// byte run), then a bar moving across (line deltas).
struct Walk {
  std::vector<IndexedImage> images;
  Rgb8 palette{};
  Bytes flc;
};

Walk drawWalk() {
  namespace flc = assetkit::test::flc;
  Walk w;
  for (int i = 0; i < 256; ++i) {
    w.palette[size_t(3 * i)] = uint8_t(i);
    w.palette[size_t(3 * i + 1)] = uint8_t(255 - i);
    w.palette[size_t(3 * i + 2)] = uint8_t(i * 7);
  }
  IndexedImage image = assetkit::blankImage(320, 200, 17);
  std::vector<std::vector<flc::Chunk>> frames;
  for (int n = 0; n < 12; ++n) {
    const IndexedImage before = image;
    for (int y = 60; y < 140; ++y)
      for (int x = n * 25; x < n * 25 + 30; ++x) image.pixels[size_t(y) * 320 + size_t(x)] = uint8_t(40 + n * 9);
    w.images.push_back(image);
    if (n == 0)
      frames.push_back({{4, flc::colour256(w.palette)}, {15, flc::byteRun(image)}});
    else
      frames.push_back({{12, flc::lineDelta(before, image)}});
  }
  frames.push_back({{12, flc::lineDelta(image, w.images.front())}});  // the ring frame
  w.flc = flc::file(320, 200, frames, {.speed = 100});
  return w;
}

struct LauncherRun {
  int exitCode;
  headless::Result game;
  std::string err;
};

// The launcher as the README's last line runs it, with the winning walk
// replayed headless and screenshots at the given times.
LauncherRun launch(const fs::path& root, const std::string& command, const std::string& shots) {
  static int n = 0;
  const fs::path out = root / ("out" + std::to_string(++n));
  std::istringstream words(command);
  std::vector<std::string> args;
  std::string program;
  words >> program;
  for (std::string w; words >> w;) args.push_back(w);
  for (const char* a : {"--no-intro", "--replay", "win", "--headless"}) args.emplace_back(a);
  args.push_back(out.string());
  Env env = {{"BORVIK_TIMEOUT_MS", "400000"}, {"HOME", (root / "home").string()}};
  if (!shots.empty()) env.emplace_back("BORVIK_SHOT_AT", shots);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    env.emplace_back(name, (root / "home" / name).string());
  LauncherRun r;
  r.exitCode = headless::spawnAndWait(program, args, root, env, root / "stdout.txt", root / "stderr.txt").exitCode;
  r.err = headless::readText(root / "stderr.txt");
  r.game.out = (out / "game").string();
  headless::readOutputs(r.game);
  return r;
}

TEST(ModRoute, TheReadmesRoutePlaysTheModdersAnimationAndRoomAndKeepsTheSprites) {
  if (!headless::haveAssets()) GTEST_SKIP() << "no generated asset set";
  const fs::path root = headless::scratch("modroute");
  const Walk walk = drawWalk();
  ASSERT_TRUE(headless::writeBytes(root / "walk.flc", walk.flc));
  ASSERT_TRUE(headless::writeText(root / "win.game", winning::winningScript()));

  const std::vector<std::string> route = readmeRoute();
  ASSERT_GE(route.size(), 7u) << "the README's route";
  ASSERT_EQ(route.back().rfind("build/bin/borvik2 --mod mymod", 0), 0u) << route.back();
  for (size_t i = 0; i + 1 < route.size(); ++i) {
    std::string line = inBuildTree(route[i]);
    if (line.rfind("#", 0) == 0) {
      // The paint program's step: room 1 re-coloured, saved as an RGB PNG (by ImageMagick).
      line = "convert room1.png -modulate 100,140,125 PNG24:room1.png";
    }
    const headless::Ended e = headless::spawnAndWait("/bin/sh", {"-c", line}, root, {}, root / "step.txt",
                                                     root / "step.txt");
    ASSERT_EQ(e.exitCode, 0) << line << "\n" << headless::readText(root / "step.txt");
  }
  ASSERT_TRUE(fs::exists(root / "mymod/h1.rvd"));
  ASSERT_TRUE(fs::exists(root / "mymod/kel13.kel"));

  // The set alone first: when room 1 shows and when the ending opens h1.rvd.
  const std::string command = inBuildTree(route.back());
  const LauncherRun set = launch(root, command.substr(0, command.find(" --mod")), "");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  const double roomAt = set.game.firstOpen("kel13.kel") + 3000, endingAt = set.game.lastOpen("h1.rvd");
  ASSERT_GT(roomAt, 3000);
  ASSERT_GT(endingAt, roomAt);
  std::vector<int> shotMs = {int(roomAt)};
  for (int i = 0; i < 6; ++i) shotMs.push_back(int(endingAt) + 150 + 150 * i);
  std::string shots;
  for (int ms : shotMs) shots += (shots.empty() ? "" : ",") + std::to_string(ms);
  const LauncherRun reference = launch(root, command.substr(0, command.find(" --mod")), shots);
  const LauncherRun mod = launch(root, command, shots);
  ASSERT_EQ(mod.exitCode, 0) << mod.err;
  EXPECT_EQ(mod.game.lastOpen("h1.rvd"), endingAt);

  // Room 1: where the set's run shows the set's room, the mod's shows the
  // modder's; everywhere else (the hero, the enemies, the star, the status
  // lines) the same entries in the same colours as the set's run.
  const auto setRoom = assetkit::picture::decode(headless::readBytes(fs::path(BORVIK_DATA_DIR) / "kel13.kel"), "set");
  const auto modRoom = assetkit::picture::decode(headless::readBytes(root / "mymod/kel13.kel"), "mod");
  const auto shotName = [](int ms) { return "shot-" + std::to_string(ms) + ".png"; };
  const headless::IndexedPng ref = headless::readIndexedPng(fs::path(reference.game.out) / shotName(shotMs[0]));
  const headless::IndexedPng got = headless::readIndexedPng(fs::path(mod.game.out) / shotName(shotMs[0]));
  ASSERT_EQ(ref.width, 320);
  ASSERT_EQ(got.width, 320);
  EXPECT_EQ(got.palette, ref.palette) << "the room's palette is the set's: every colour as in the set's run";
  size_t sprites = 0, recoloured = 0, shownRecoloured = 0;
  for (size_t i = 0; i < ref.indices.size(); ++i) {
    const bool roomPixel = ref.indices[i] == setRoom.image.pixels[i];
    if (!roomPixel) {
      ++sprites;
      ASSERT_EQ(got.indices[i], ref.indices[i]) << "a sprite's pixel " << i % 320 << "," << i / 320;
    } else if (modRoom.image.pixels[i] != setRoom.image.pixels[i]) {
      ++recoloured;
      shownRecoloured += got.indices[i] == modRoom.image.pixels[i];
    }
  }
  EXPECT_GT(sprites, 200u) << "the hero, an enemy and the status lines over the room";
  EXPECT_GT(recoloured, 10000u) << "the modder's room differs from the set's";
  EXPECT_EQ(shownRecoloured, recoloured) << "the modder's room is what the game shows";

  // The ending plays the modder's animation: each shot one of its pictures, in its colours as the VGA shows them.
  std::set<size_t> seen;
  for (size_t s = 1; s < shotMs.size(); ++s) {
    const headless::IndexedPng shot = headless::readIndexedPng(fs::path(mod.game.out) / shotName(shotMs[s]));
    if (shot.width != 320) continue;  // the animation has ended: text mode
    bool found = false;
    for (size_t k = 0; k < walk.images.size() && !found; ++k) {
      if (shot.indices != walk.images[k].pixels) continue;
      for (size_t c = 0; c < 768; ++c)
        ASSERT_EQ(shot.palette[c], uint8_t(std::lround((walk.palette[c] >> 2) * 255.0 / 63.0))) << "picture " << k + 1;
      found = true;
      seen.insert(k);
    }
    EXPECT_TRUE(found) << "shot at " << shotMs[s] << " ms is none of the modder's pictures";
  }
  EXPECT_GE(seen.size(), 3u);
}

// Mod files the game cannot use: each stops the launcher before anything runs,
// with one line naming the file and why, exit code 2.
TEST(ModRoute, AModFileTheGameCannotUseStopsTheLauncherInOneLine) {
  if (!headless::haveAssets()) GTEST_SKIP() << "no generated asset set";
  namespace flc = assetkit::test::flc;
  const fs::path root = headless::scratch("modrefusals");
  const Walk walk = drawWalk();
  // An FLI whose first colour chunk (one entry, 7 bytes) says 8: the player walks past its end.
  Rgb8 one{};
  one[15] = 252;
  const Bytes misfit = flc::file(320, 200,
                                 {{{11, flc::colour64Changes(Rgb8{}, one)}, {15, flc::byteRun(walk.images[0])}}, {}},
                                 {.magic = 0xAF11, .speed = 5, .padOddChunks = true});
  const Bytes sprites = headless::readBytes(fs::path(BORVIK_DATA_DIR) / "kel15.kel");
  const struct {
    const char* name;
    Bytes bytes;
    std::string says;
  } cases[] = {
      {"h1.rvd", walk.flc,
       "h1.rvd: the game cannot use it: the game cannot play it as its closing animation: it plays "
       "FLI (AF11h) only; 'animation convert' makes one of this file"},
      {"h1.rvd", misfit,
       "h1.rvd: the game cannot use it: the game plays it as its closing animation, but not as meant"},
      {"KEL15.KEL", Bytes(sprites.begin(), sprites.begin() + 100), "KEL15.KEL: the game cannot use it: "},
      {"kel13.kel", Bytes{'h', 'e', 'l', 'l', 'o'}, "kel13.kel: the game cannot use it: too short"},
      {"notes.txt", Bytes{'h', 'i'}, "notes.txt: the game reads no file of that name"},
  };
  for (const auto& c : cases) {
    fs::remove_all(root / "mod");
    fs::create_directories(root / "mod");
    ASSERT_TRUE(headless::writeBytes(root / "mod" / c.name, c.bytes));
    const headless::Ended e = headless::spawnAndWait(
        fs::path(BORVIK_BIN_DIR) / "borvik2", {"--mod", "mod", "--headless", "out"}, root,
        {{"HOME", (root / "home").string()}}, root / "err.txt", root / "err.txt");
    const std::string err = headless::readText(root / "err.txt");
    EXPECT_EQ(e.exitCode, 2) << c.name << "\n" << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("borvik2: " + (root / "mod" / c.name).string() + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(root / "out" / "intro" / "trace.jsonl")) << "nothing runs";
  }

  // The folder from the configuration file's [folders] mods and from BORVIK_MODS, as from --mod.
  ASSERT_TRUE(headless::writeText(root / "borvik2.conf", "[folders]\nmods = " + (root / "mod").string() + "\n"));
  const std::vector<std::pair<std::vector<std::string>, Env>> ways = {
      {{"--config", (root / "borvik2.conf").string()}, {}},
      {{}, {{"BORVIK_MODS", (root / "mod").string()}}},
  };
  for (const auto& [args, given] : ways) {
    Env env = given;
    env.emplace_back("HOME", (root / "home").string());
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--headless", "out"});
    const headless::Ended e = headless::spawnAndWait(fs::path(BORVIK_BIN_DIR) / "borvik2", all, root, env,
                                                     root / "err.txt", root / "err.txt");
    const std::string err = headless::readText(root / "err.txt");
    EXPECT_EQ(e.exitCode, 2) << err;
    EXPECT_NE(err.find("notes.txt: the game reads no file of that name"), std::string::npos) << err;
  }
}

}  // namespace
