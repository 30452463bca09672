// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmark's inputs: the generated asset set, and a long animation made from moving shapes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "anim/state.h"
#include "bench/bench.h"
#include "hosts/headless/png_write.h"
#include "platform/machine.h"
#include "tools/support/files.h"
#include "tools/support/spawn.h"

namespace bench {

namespace {

using anim::kFliHeaderBytes;
using anim::kFrameHeaderBytes;
using anim::le16;
using anim::le32;

// How the asset set's picture files are told from the rest: the PCX
// manufacturer byte first, and the palette trailer's marker.
constexpr uint8_t kPcxManufacturer = 0x0A;
constexpr uint32_t kPaletteTrailerBytes = 769;
constexpr uint8_t kPaletteMarker = 12;

// The ground: diagonal stripes in colours 16..79; the shapes use 80 and up.
uint8_t groundColour(int x, int y) { return uint8_t(16 + (x + 2 * y) / 5 % 64); }

struct Shape {
  double x, y, vx, vy;
  int radius;
  uint8_t colour;
};

void drawFrame(std::vector<uint8_t>& pixels, const std::vector<Shape>& shapes, int t) {
  for (int y = 0; y < platform::kScreenHeight; ++y)
    for (int x = 0; x < platform::kScreenWidth; ++x)
      pixels[size_t(y) * platform::kScreenWidth + x] = groundColour(x, y);
  for (const Shape& s : shapes) {
    // Bounce inside the picture: fold the straight path back at the edges.
    auto fold = [](double p, double low, double high) {
      const double span = high - low;
      double q = std::fmod(p - low, 2 * span);
      if (q < 0) q += 2 * span;
      return low + (q < span ? q : 2 * span - q);
    };
    const int cx = int(fold(s.x + s.vx * t, s.radius, platform::kScreenWidth - 1 - s.radius));
    const int cy = int(fold(s.y + s.vy * t, s.radius, platform::kScreenHeight - 1 - s.radius));
    for (int y = cy - s.radius; y <= cy + s.radius; ++y)
      for (int x = cx - s.radius; x <= cx + s.radius; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= s.radius * s.radius)
          pixels[size_t(y) * platform::kScreenWidth + x] = uint8_t(s.colour + (x + y + t) / 7 % 8);
  }
}

void writePalettePng(const std::string& path, const std::vector<uint8_t>& pixels, const uint8_t* rgb) {
  pngwrite::Picture picture = pngwrite::palettePicture(platform::kScreenWidth, platform::kScreenHeight, pixels.data(),
                                                       rgb);
  picture.srgb = true;  // as the headless host's screenshots
  std::string error;
  if (!pngwrite::writeFile(path, picture, &error)) throw std::runtime_error(path + ": " + error);
}

// Runs a program of the build and waits for it; a failure ends the benchmark.
void runTool(const std::vector<std::string>& args) {
  support::Launch launch;
  launch.program = args[0];
  launch.args.assign(args.begin() + 1, args.end());
  if (support::run(launch).exitCode != 0) throw std::runtime_error(args[0] + " " + args[1] + " " + args[2] + " failed");
}

// --- The video-like animation ------------------------------------------------------------
//
// Shots of a landscape as a camera would see them: a sky of gradient bands
// with film grain (a few pixels a row change each frame: many short skips),
// hills panning past (whole stretches of rows change: long runs), a striped
// ground coming closer, a ball rolling over it, the sky's colours shifting
// and each shot fading in and out (big colour changes), and cuts between shots.

constexpr int kShotPictures = 60;
constexpr int kFadePictures = 12;
constexpr int kHorizon = 110;
constexpr int kGrainPerMille = 15;

// A small deterministic generator, so that every run encodes the same file.
struct Lcg {
  uint32_t state;
  uint32_t next() { return state = state * 1664525u + 1013904223u; }
};

uint8_t six(double v) { return uint8_t(std::clamp(int(v), 0, 63) * 4); }  // a 6-bit DAC value as 8 bits

void videoPalette(int shot, int t, uint8_t* rgb) {
  const int inShot = t % kShotPictures;
  const double fade = std::min(
      {1.0, (inShot + 1) / double(kFadePictures), (kShotPictures - inShot) / double(kFadePictures)});
  const double dusk = 0.5 + 0.5 * std::sin(t * 0.05 + shot);
  for (int i = 0; i < 256; ++i) {
    const int k = i % 64;
    double r, g, b;
    switch (i / 64) {
      case 0:
        r = 10 + k * 0.6 + 30 * dusk * k / 63;
        g = 20 + k * 0.4;
        b = 60 - k * 0.5 - 20 * dusk;
        break;  // sky
      case 1:
        r = 5 + k / 4.0;
        g = 25 + k / 2.0;
        b = 8 + k / 6.0;
        break;  // hills
      case 2:
        r = 30 + k / 3.0;
        g = 22 + k / 4.0;
        b = 10 + k / 8.0;
        break;  // ground
      default:
        r = 20 + k * 0.6;
        g = 8 + k * 0.3;
        b = 12 + (shot * 13 + k) % 40;
        break;  // ball
    }
    rgb[3 * i] = six(r * fade);
    rgb[3 * i + 1] = six(g * fade);
    rgb[3 * i + 2] = six(b * fade);
  }
}

void drawVideoFrame(std::vector<uint8_t>& pixels, int t, Lcg& grain) {
  const int shot = t / kShotPictures;
  const int inShot = t % kShotPictures;
  const int pan = inShot * (1 + shot % 3);
  constexpr int w = platform::kScreenWidth;
  for (int y = 0; y < platform::kScreenHeight; ++y) {
    uint8_t* row = &pixels[size_t(y) * w];
    if (y < kHorizon) {
      const uint8_t band = uint8_t(y * 64 / kHorizon);
      std::fill(row, row + w, band);
      for (int x = 0; x < w; ++x)
        if (int(grain.next() >> 16) % 1000 < kGrainPerMille) row[x] = uint8_t(std::max(0, band - 1));
    } else {
      // Ground stripes coming closer: wider towards the bottom, moving down.
      const int depth = 2400 / (y - kHorizon + 8);
      std::fill(row, row + w, uint8_t(128 + (depth + inShot / 2) % 64));
    }
  }
  // Hills: a ridge of two waves, textured, panning past.
  for (int x = 0; x < w; ++x) {
    const int u = x + pan + shot * 97;
    const int top = kHorizon - 20 - int(14 * std::sin(u * 0.021) + 9 * std::sin(u * 0.057 + shot));
    for (int y = std::max(0, top); y < kHorizon + 6; ++y)
      pixels[size_t(y) * w + x] = uint8_t(64 + (u * 7 + y * 13 + (u * y) % 11) % 64);
  }
  // The ball.
  const int radius = 14 + shot * 3;
  const int cx = 20 + (inShot * 5 + shot * 40) % (w - 40);
  const int cy = kHorizon + 40 + int(20 * std::fabs(std::sin(inShot * 0.2)));
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (x >= 0 && x < w && y >= 0 && y < platform::kScreenHeight && d2 <= radius * radius)
        pixels[size_t(y) * w + x] = uint8_t(192 + (63 - 63 * d2 / (radius * radius)));
    }
}

}  // namespace

std::string binDir() { return BORVIK_BIN_DIR; }
std::string dataDir() { return BORVIK_DATA_DIR; }

Bytes readFile(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) throw std::runtime_error(path + ": cannot be read");
  return support::readBytes(path);
}

Animation readAnimation(const std::string& path, const std::string& name) {
  Animation a{name, readFile(path), {}};
  if (a.file.size() < kFliHeaderBytes) throw std::runtime_error(path + ": no animation header");
  const size_t frames = size_t(le16(&a.file[anim::flic::kFrameCountAt])) + 1;  // and the ring frame
  anim::flic::walkChunksBySize(
      a.file.data(), kFliHeaderBytes, a.file.size(), frames, [&](const anim::flic::ChunkAt& f) {
        if (f.size < kFrameHeaderBytes || f.bytes < f.size) return false;
        a.frames.push_back({uint32_t(f.at), f.size, le16(&a.file[f.at + anim::flic::kFrameChunkCountAt])});
        return true;
      });
  return a;
}

std::string makeLongAnimation(const std::string& dir, int frames, int speed) {
  std::filesystem::create_directories(dir);
  uint8_t rgb[768] = {};
  for (int i = 0; i < 256; ++i) {
    // 8-bit values that are multiples of 4 survive the 6-bit palette unchanged.
    rgb[3 * i] = uint8_t((i * 7 % 64) * 4);
    rgb[3 * i + 1] = uint8_t((i * 3 % 64) * 4);
    rgb[3 * i + 2] = uint8_t((63 - i % 64) * 4);
  }
  const std::vector<Shape> shapes = {{40, 50, 2.5, 1.5, 18, 80},    {200, 120, -1.5, 2.0, 26, 96},
                                     {120, 30, 3.0, -1.0, 12, 112}, {280, 160, -2.0, -2.5, 22, 128},
                                     {160, 100, 1.0, 3.5, 9, 144},  {60, 170, 4.0, 0.5, 15, 160}};
  std::vector<uint8_t> pixels(platform::kScreenBytes);
  std::vector<std::string> args = {binDir() + "/assetkit", "animation", "encode",
                                   dir + "/long.fli",      "--speed",   std::to_string(speed)};
  for (int t = 0; t < frames; ++t) {
    drawFrame(pixels, shapes, t);
    char name[32];
    std::snprintf(name, sizeof name, "/frame%03d.png", t + 1);
    writePalettePng(dir + name, pixels, rgb);
    args.push_back(dir + name);
  }
  runTool(args);
  return dir + "/long.fli";
}

std::string makeVideoAnimation(const std::string& dir, int frames, int speed) {
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> pixels(platform::kScreenBytes);
  std::vector<std::string> args = {binDir() + "/assetkit", "animation", "encode",
                                   dir + "/video.fli",     "--speed",   std::to_string(speed)};
  Lcg grain{1};
  for (int t = 0; t < frames; ++t) {
    uint8_t rgb[768];
    videoPalette(t / kShotPictures, t, rgb);
    drawVideoFrame(pixels, t, grain);
    char name[32];
    std::snprintf(name, sizeof name, "/frame%03d.png", t + 1);
    writePalettePng(dir + name, pixels, rgb);
    args.push_back(dir + name);
  }
  runTool(args);
  return dir + "/video.fli";
}

std::vector<std::string> pictureNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dataDir())) {
    if (!entry.is_regular_file()) continue;
    const Bytes file = readFile(entry.path().string());
    const bool picture = file.size() > kFliHeaderBytes + kPaletteTrailerBytes && file[0] == kPcxManufacturer &&
                         file[file.size() - kPaletteTrailerBytes] == kPaletteMarker;
    if (picture) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace bench
