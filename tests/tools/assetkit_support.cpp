// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the asset-kit tests: running the kit and the independent decoders, temporary folders, fixtures.
#include "tests/tools/assetkit_support.h"
#include "headless_run.h"
#include "tools/support/spawn.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace assetkit::test {

namespace fs = std::filesystem;

Result shell(const std::string& command) {
  // The code stays -1 unless shellOutput stores another.
  Result r{-1, {}};
  // In a chain such as "cd DIR && PROGRAM" the redirection applies to the last command, the one
  // whose messages the tests read.
  r.output = support::shellOutput(command + " 2>&1", &r.exitCode);
  return r;
}

Result kit(const std::vector<std::string>& args) {
  std::string command = std::string("'") + BORVIK_BIN_DIR + "/assetkit'";
  // Single quotes keep spaces and dollar signs literal; an argument must not contain a single
  // quote itself.
  for (const auto& a : args) command += " '" + a + "'";
  return shell(command);
}

// The one scratch-folder helper's folder, emptied early when the test is done.
TempDir::TempDir() : path(headless::scratch("assetkit").string()) {}

TempDir::~TempDir() { fs::remove_all(path); }

bool exists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> list(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified. Tests that pair decoded frame files with expected pictures by
  // position rely on the sorting.
  std::sort(names.begin(), names.end());
  return names;
}

std::string failureOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const Failure& f) {
    return f.what();
  }
  // Reached when body returns normally; an exception of another type passes through to the caller.
  return {};
}

Rgb8 testPalette(uint32_t seed) {
  Rgb8 p{};
  // The remainder stays below 64 before widening: with seed 2, byte 10 is (70 + 26 + 3) % 64 = 35.
  for (size_t i = 0; i < p.size(); ++i) p[i] = widen6(uint8_t((i * 7 + seed * 13 + i / 3) % 64));
  return p;
}

IndexedImage testImage(int width, int height, uint32_t seed) {
  IndexedImage img = blankImage(width, height);
  // The shifts below would stay at zero for ever from a zero state, so the lowest bit is set;
  // seeds 6 and 7 therefore give the same picture.
  uint32_t s = seed | 1;
  size_t i = 0;
  // Run lengths go from 1 to 70 and start again, passing the 63 that one PCX run can hold. Runs
  // take no notice of row ends, and the last is cut at the picture's end.
  for (int run = 1; i < img.pixels.size(); run = run % 70 + 1) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    const uint8_t value = uint8_t(s);  // values of 192 and more need a run marker even alone
    for (int k = 0; k < run && i < img.pixels.size(); ++k) img.pixels[i++] = value;
  }
  return img;
}

namespace {

// ffmpeg's pictures of an input (its options and file), as 8-bit palette frames
// of the given size written raw into a file beside it.
std::vector<flic::Picture> ffmpegPal8(const std::string& input, const std::string& raw, int width, int height) {
  const Result r = shell("ffmpeg -v error -y " + input + " -f rawvideo -pix_fmt pal8 -fps_mode passthrough '" + raw +
                         "'");
  std::vector<flic::Picture> out;
  if (r.exitCode != 0) return out;
  const Bytes bytes = readFile(raw);
  const size_t pixels = size_t(width) * size_t(height), frame = pixels + 1024;
  for (size_t at = 0; at + frame <= bytes.size(); at += frame) {
    flic::Picture p{blankImage(width, height), {}, {}};
    std::copy_n(bytes.begin() + ptrdiff_t(at), pixels, p.image.pixels.begin());
    for (int i = 0; i < 256; ++i) {  // native-endian ARGB words: B, G, R, A
      const uint8_t* e = &bytes[at + pixels + size_t(i) * 4];
      p.palette[size_t(i) * 3] = e[2];
      p.palette[size_t(i) * 3 + 1] = e[1];
      p.palette[size_t(i) * 3 + 2] = e[0];
    }
    out.push_back(std::move(p));
  }
  std::remove(raw.c_str());
  return out;
}

}  // namespace

std::vector<flic::Picture> ffmpegPictures(const std::string& path, int width, int height) {
  return ffmpegPal8("-f flic -i '" + path + "'", path + ".raw", width, height);
}

flic::Picture ffmpegPng(const std::string& path, int width, int height) {
  // Without a pattern type, digits or a percent sign in the name are not taken for a numbered
  // series.
  std::vector<flic::Picture> one = ffmpegPal8("-f image2 -pattern_type none -i '" + path + "'", path + ".raw", width,
                                              height);
  return one.size() == 1 ? std::move(one[0]) : flic::Picture{};
}

std::vector<animation::Picture> ffmpegFrames(const std::string& path) {
  std::vector<animation::Picture> out;
  for (flic::Picture& p : ffmpegPictures(path, animation::kWidth, animation::kHeight))
    out.push_back({std::move(p.image), p.palette});
  return out;
}

}  // namespace assetkit::test
