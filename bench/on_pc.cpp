// Benchmarks that run inside the virtual PC: the frame decoder, the picture reader and a room's frame, next to their peers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "anim/player.h"
#include "anim/state.h"
#include "assets/assets.h"
#include "bench/bench.h"
#include "game/game.h"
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
  for (const Animation& a : Animations) {
    FrameCheck c{&a};
    fli::open(a);
    fli::decodeEach(checkFrame, &c);
    fli::close();
    std::printf("%s: %d of %zu frames decode to the same picture as libavcodec's\n", a.name.c_str(), c.same,
                a.frames.size());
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

void decodeFrames(benchmark::State& state, const Animation* a) {
  for (auto _ : state) {
    for (const AnimationFrame& f : a->frames) decodeOurs(*a, f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * a->frames.size()));
}

void libavFlic(benchmark::State& state, const Animation* a) {
  fli::open(*a);
  for (auto _ : state) fli::decodeAll();
  fli::close();
  state.SetItemsProcessed(int64_t(state.iterations() * a->frames.size()));
}

// --- Picture reader ---------------------------------------------------------------------------

void loadPictures(benchmark::State& state) {
  screen::initBlocks();
  for (auto _ : state) {
    for (const std::string& name : Pictures) assets::loadPicture(name.c_str());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * Pictures.size()));
}

void libavPcxFiles(benchmark::State& state) {
  pcx::open();
  std::vector<std::string> paths;
  for (const std::string& name : Pictures) paths.push_back(dataDir() + "/" + name);
  for (auto _ : state)
    for (const std::string& path : paths) pcx::decodeFile(path);
  pcx::close();
  state.SetItemsProcessed(int64_t(state.iterations() * Pictures.size()));
}

void libavPcxBytes(benchmark::State& state) {
  pcx::open();
  std::vector<Bytes> files;
  for (const std::string& name : Pictures) files.push_back(readFile(dataDir() + "/" + name));
  for (auto _ : state)
    for (const Bytes& file : files) pcx::decode(file);
  pcx::close();
  state.SetItemsProcessed(int64_t(state.iterations() * Pictures.size()));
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
void composeRoomFrames(benchmark::State& state) {
  setUpRoom();
  for (auto _ : state) {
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
  state.SetItemsProcessed(state.iterations());
}

// The floor of a frame: the same two 64,000-byte copies as plain memcpy calls.
void twoScreenCopies(benchmark::State& state) {
  setUpRoom();
  uint8_t* frame = screen::VBlockTable[game::FrameBlock].pixels;
  const uint8_t* background = screen::VBlockTable[game::BackgroundBlock].pixels;
  uint8_t* window = platform::graphicsWindow();
  for (auto _ : state) {
    std::memcpy(frame, background, platform::kScreenBytes);
    benchmark::ClobberMemory();
    std::memcpy(window, frame, platform::kScreenBytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void programMain() {
  setMode13();
  checkSamePictures();
  Body();
}

// Each is timed in short repetitions, which a run interleaves with its peer's
// (see main), and counts by their median.
benchmark::internal::Benchmark* timed(benchmark::internal::Benchmark* b) {
  return b->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.1)->Repetitions(7)->ReportAggregatesOnly(true);
}

}  // namespace

void registerBenchmarks(const std::vector<Animation>& animations, const std::vector<std::string>& pictures) {
  Animations = animations;
  Pictures = pictures;
  for (const Animation& a : Animations) {
    const double frames = double(a.frames.size());
    const std::string ours = "decodeFrame/" + a.name;
    const std::string peer = "libav_flic/" + a.name;
    timed(benchmark::RegisterBenchmark(ours.c_str(), decodeFrames, &a));
    timed(benchmark::RegisterBenchmark(peer.c_str(), libavFlic, &a));
    addRow({"decodeFrame, " + a.name + " (" + std::to_string(a.frames.size()) + " frames)", ours, peer, frames,
            frames, "frame", Compare::AtMost, 0.5, "", ""});
  }
  const double n = double(Pictures.size());
  timed(benchmark::RegisterBenchmark("loadPicture", loadPictures));
  timed(benchmark::RegisterBenchmark("libav_pcx/file", libavPcxFiles));
  timed(benchmark::RegisterBenchmark("libav_pcx/bytes", libavPcxBytes));
  addRow({"loadPicture (" + std::to_string(Pictures.size()) + " pictures)", "loadPicture", "libav_pcx/file", n, n,
          "picture", Compare::AtMost, 0.5, "", ""});
  timed(benchmark::RegisterBenchmark("roomFrame", composeRoomFrames));
  timed(benchmark::RegisterBenchmark("memcpy_2x64000", twoScreenCopies));
  addRow({"room frame composition", "roomFrame", "memcpy_2x64000", 1, 1, "frame", Compare::AtMost, 1.5, "", ""});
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
  const int code = platform::run(1, argv, "borvik-bench", programMain);
  std::filesystem::current_path(here, ec);
  return code;
}

}  // namespace bench::onpc
