// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmarks that run inside the virtual PC: the frame decoder, the picture reader and a room's frame, next to their peers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "anim/player.h"
#include "anim/state.h"
#include "assets/assets.h"
#include "bench/bench.h"
#include "game/game.h"
#include "hosts/headless/headless.h"
#include "platform/cpu_paths.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "screen/screen.h"

namespace bench::onpc {

namespace {

constexpr uint16_t kBenchRoom = 1;

std::vector<Animation> Animations;
std::vector<std::string> Pictures;
void (*Body)() = nullptr;

void setMode13() {
  platform::Regs r;
  r.ax = platform::kModeVga320x200;
  platform::interrupt(0x10, r);
}

// Our decoder on one frame, as the player hands it over: the body after the header.
void decodeOurs(const Animation& a, const AnimationFrame& f) {
  anim::decodeFrame(&a.file[f.offset + anim::kFrameHeaderBytes], f.size - anim::kFrameHeaderBytes, f.chunkCount);
}

// --- The same pictures from ours and the peers ---------------------------------------

struct FrameCheck {
  const Animation* animation;
  int same = 0;
};

void checkFrame(int frame, const uint8_t* indices, void* context) {
  FrameCheck& c = *static_cast<FrameCheck*>(context);
  decodeOurs(*c.animation, c.animation->frames[size_t(frame)]);
  if (std::memcmp(platform::graphicsWindow(), indices, platform::kScreenBytes) == 0) ++c.same;
}

void checkSamePictures() {
  for (const Animation& a : Animations)
    for (const platform::cpu::Path path : platform::cpu::kPaths) {
      if (!platform::cpu::runs(path)) continue;
      const platform::cpu::Taking taking(path);
      FrameCheck c{&a};
      fli::Decoder* d = fli::open(a, false);
      fli::decodeEach(d, checkFrame, &c);
      fli::close(d);
      std::printf("%s, %s path: %d of %zu frames decode to the same picture as libavcodec's\n", a.name.c_str(),
                  platform::cpu::name(path), c.same, a.frames.size());
    }
  int same = 0;
  pcx::open();
  screen::initBlocks();
  for (const std::string& name : Pictures) {
    assets::loadPicture(name.c_str());
    pcx::decodeFile(dataDir() + "/" + name);
    same += std::memcmp(platform::graphicsWindow(), pcx::lastIndices(), platform::kScreenBytes) == 0;
  }
  pcx::close();
  std::printf("pictures: %d of %zu decode to the same picture as libavcodec's\n", same, Pictures.size());
}

// --- Frame decoder ------------------------------------------------------------------------

void decodeFrames(const Animation& a, int64_t iterations) {
  for (int64_t i = 0; i < iterations; ++i) {
    for (const AnimationFrame& f : a.frames) decodeOurs(a, f);
    benchmark::ClobberMemory();
  }
}

// The peer's decoder stays open over the whole run: a side is run many times.
Side libavFlic(const Animation& a, bool emptyFrames) {
  fli::Decoder* d = fli::open(a, emptyFrames);
  return {[d](int64_t iterations) {
            for (int64_t i = 0; i < iterations; ++i) fli::decodeAll(d);
          },
          double(a.frames.size())};
}

// --- Picture reader ---------------------------------------------------------------------------

void loadPictures(int64_t iterations) {
  screen::initBlocks();
  for (int64_t i = 0; i < iterations; ++i) {
    for (const std::string& name : Pictures) assets::loadPicture(name.c_str());
    benchmark::ClobberMemory();
  }
}

void libavPcxFiles(int64_t iterations) {
  static std::vector<std::string> paths;
  if (paths.empty())
    for (const std::string& name : Pictures) paths.push_back(dataDir() + "/" + name);
  for (int64_t i = 0; i < iterations; ++i)
    for (const std::string& path : paths) pcx::decodeFile(path);
}

void libavPcxBytes(int64_t iterations) {
  static std::vector<Bytes> files;
  if (files.empty())
    for (const std::string& name : Pictures) files.push_back(readFile(dataDir() + "/" + name));
  for (int64_t i = 0; i < iterations; ++i)
    for (const Bytes& file : files) pcx::decode(file);
}

// --- A room's frame --------------------------------------------------------------------------

// Room 1 as the game sets it up, with the shot in flight beside the hero, so
// that a frame draws every sprite a frame can hold.
void setUpRoom() {
  static bool done = false;
  if (done) return;
  done = true;
  game::newGameValues();
  screen::openGraphics();
  screen::initBlocks();
  const game::RoomEntry& room = game::RoomCatalogue[kBenchRoom];
  assets::loadSpriteSet(game::HeroSprites, "kel15.kel");
  assets::loadSpriteSet(game::EnemySprites[1], room.EnemySpriteFile);
  assets::loadSpriteSet(game::EnemySprites[2], room.EnemySpriteFile);
  assets::loadSpriteSet(game::ShotSprites, "kel16.kel");
  game::setRoomValues(kBenchRoom);
  game::startRoom();
  game::ShotInFlight = 1;
  game::ShotFrame = 1;
  game::ShotX = int16_t(game::HeroX + 4);
  game::ShotY = int16_t(game::HeroY - 40);
}

void drawSet(const assets::SpriteSet& set, int n, int16_t x, int16_t y) {
  if (n >= 1 && n <= set.count) assets::drawSprite(set.frames[n], x, y);
}

// The composition of one frame, as the room's frame loop does it: the clean
// picture into the frame block, the sprites, the status lines, then the frame onto the screen.
void composeRoomFrames(int64_t iterations) {
  setUpRoom();
  for (int64_t i = 0; i < iterations; ++i) {
    screen::selectBlock(game::FrameBlock);
    screen::putBlock(game::BackgroundBlock);
    drawSet(game::HeroSprites, game::HeroFrame, game::HeroX, game::HeroY);
    drawSet(game::ShotSprites, game::ShotFrame, game::ShotX, game::ShotY);
    for (int k = 1; k <= game::kEnemiesPerRoom; ++k)
      drawSet(game::EnemySprites[k], game::Enemies[k].Frame, game::Enemies[k].X, game::Enemies[k].Y);
    game::drawStatus();
    screen::selectBlock(screen::ScreenSlot);
    screen::putBlock(game::FrameBlock);
    benchmark::ClobberMemory();
  }
}

// The floor of a frame: the same two 64,000-byte copies as plain memcpy calls.
void twoScreenCopies(int64_t iterations) {
  setUpRoom();
  uint8_t* frame = screen::VBlockTable[game::FrameBlock].pixels;
  const uint8_t* background = screen::VBlockTable[game::BackgroundBlock].pixels;
  uint8_t* window = platform::graphicsWindow();
  for (int64_t i = 0; i < iterations; ++i) {
    std::memcpy(frame, background, platform::kScreenBytes);
    benchmark::ClobberMemory();
    std::memcpy(window, frame, platform::kScreenBytes);
    benchmark::ClobberMemory();
  }
}

void programMain() {
  setMode13();
  checkSamePictures();
  pcx::open();
  Body();
  pcx::close();
}

}  // namespace

// Our side on one processor path: the path taken while it runs.
Side onPath(platform::cpu::Path path, Side side) {
  return {[path, run = side.run](int64_t iterations) {
            const platform::cpu::Taking taking(path);
            run(iterations);
          },
          side.itemsPerIteration};
}

// The rows whose code takes a processor path come once for each path this
// run may take (platform::cpu::runs: the processor has it, BORVIK_CPU leaves
// it in), named after it. The vector paths carry the targets; the portable
// path is measured beside them.
void registerBenchmarks(const std::vector<Animation>& animations, const std::vector<std::string>& pictures) {
  Animations = animations;
  Pictures = pictures;
  using platform::cpu::Path;
  for (const Path path : platform::cpu::kPaths) {
    if (!platform::cpu::runs(path)) {
      std::printf("the %s path's rows are not run: %s\n", platform::cpu::name(path),
                  platform::cpu::whyNot(path).c_str());
      continue;
    }
    const bool vector = path != Path::Portable;
    const std::string onPathName = std::string("/") + platform::cpu::name(path);
    const std::string onPathTitle = std::string(", ") + platform::cpu::name(path);
    for (const Animation& a : Animations) {
      const std::string title = "decodeFrame, " + a.name + " (" + std::to_string(a.frames.size()) + " frames)" +
                                onPathTitle;
      // The peer's sides open their decoders when the row runs, inside the virtual PC.
      auto lazy = [&a](bool emptyFrames) {
        auto side = std::make_shared<Side>();
        return Side{[&a, emptyFrames, side](int64_t iterations) {
                      if (!side->run) *side = libavFlic(a, emptyFrames);
                      side->run(iterations);
                    },
                    double(a.frames.size())};
      };
      addPairedRow({"decodeFrame/" + a.name + onPathName, title, "frame",
                    onPath(path, {[&a](int64_t n) { decodeFrames(a, n); }, double(a.frames.size())}), lazy(false),
                    lazy(true), "  libavcodec's packet traffic, " + a.name + " (empty frames)" + onPathTitle,
                    !vector              ? 0
                    : a.name == "h1.rvd" ? 0.35
                                         : 0.40});
    }
    addPairedRow({"roomFrame" + onPathName,
                  "room frame vs two 64,000-byte memcpy" + onPathTitle,
                  "frame",
                  onPath(path, {composeRoomFrames, 1}),
                  {twoScreenCopies, 1},
                  std::nullopt,
                  "",
                  vector ? 1.25 : 0});
  }
  const double n = double(Pictures.size());
  const std::string pictureTitle = "loadPicture (" + std::to_string(Pictures.size()) + " pictures)";
  addPairedRow({"loadPicture", pictureTitle, "picture", {loadPictures, n}, {libavPcxFiles, n}, std::nullopt, "", 0.35});
  addPairedRow({"loadPicture/bytes",
                "  the peer from bytes in memory: its file reading",
                "picture",
                {libavPcxBytes, n},
                {libavPcxFiles, n},
                std::nullopt,
                "",
                0});
}

int run(void (*body)()) {
  Body = body;
  // The machine of the programs' tests: headless, no outputs, and a time-out
  // far beyond what the port costs of the timed loops add up to.
  setenv("BORVIK_HOST", "headless", 1);
  setenv("BORVIK_TIMEOUT_MS", "4000000000", 1);
  for (const char* name : {"BORVIK_INPUT", "BORVIK_RECORD", "BORVIK_OUT", "BORVIK_SHOT_AT"}) unsetenv(name);
  const std::filesystem::path here = std::filesystem::current_path();
  std::error_code ec;
  std::filesystem::current_path(dataDir(), ec);
  if (ec) {
    std::fprintf(stderr, "%s: no asset set\n", dataDir().c_str());
    return 1;
  }
  char program[] = "borvik-bench";
  char* argv[] = {program, nullptr};
  const int code = hosts::headless::run(1, argv, "borvik-bench", programMain);
  std::filesystem::current_path(here, ec);
  return code;
}

}  // namespace bench::onpc
