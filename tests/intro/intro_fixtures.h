// SPDX-License-Identifier: GPL-2.0-or-later
// Fixture files of the intro: pictures and sprite files made by hand, and the intro's seven files made of them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "tests/support/headless_run.h"

namespace introtest {

using headless::Bytes;
namespace fs = std::filesystem;
using headless::readBytes;
using headless::writeBytes;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// An indexed 320 x 200 picture and its 8-bit palette.
struct Picture {
  Bytes pixels = Bytes(kWidth * kHeight);
  Bytes palette = Bytes(768);
};

// Encodes a picture in the 256-colour PCX layout: stride 320 and 200 rows in
// the words at 12 and 14, one plane, 320 bytes a line, runs of up to 63.
inline Bytes encodePicture(const Picture& p) {
  Bytes out(128, 0);
  out[0] = 10, out[1] = 5, out[2] = 1, out[3] = 8;
  auto put16 = [&](int at, int v) { byteorder::putLe16(&out[size_t(at)], uint32_t(v)); };
  put16(8, kWidth - 1), put16(10, kHeight - 1), put16(12, kWidth), put16(14, kHeight);
  out[65] = 1, put16(66, kWidth), put16(68, 1);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = &p.pixels[y * kWidth];
    for (int x = 0; x < kWidth;) {
      int run = 1;
      while (x + run < kWidth && run < 63 && row[x + run] == row[x]) ++run;
      if (run > 1 || row[x] >= 192) out.push_back(uint8_t(192 + run));
      out.push_back(row[x]);
      x += run;
    }
  }
  out.push_back(12);
  out.insert(out.end(), p.palette.begin(), p.palette.end());
  return out;
}

// A sprite frame: width, height and pixels (0 transparent).
struct Frame {
  int width = 0, height = 0;
  Bytes pixels;
};

inline Bytes encodeSprites(const std::vector<Frame>& frames) {
  Bytes out;
  auto put16 = [&](int v) { byteorder::appendLe16(out, uint32_t(v)); };
  for (const Frame& f : frames) {
    put16(4 + f.width * f.height);
    put16(f.width), put16(f.height);
    out.insert(out.end(), f.pixels.begin(), f.pixels.end());
  }
  return out;
}

// Reads the frames of a sprite file (a stray byte at the end is ignored).
inline std::vector<Frame> decodeSprites(const Bytes& file) {
  std::vector<Frame> frames;
  size_t at = 0;
  auto get16 = [&](size_t p) { return int(byteorder::le16(&file[p])); };
  while (at + 6 <= file.size()) {
    Frame f{get16(at + 2), get16(at + 4), {}};
    const size_t length = size_t(get16(at));
    if (at + 6 + size_t(f.width * f.height) > file.size()) break;
    f.pixels.assign(file.begin() + long(at + 6), file.begin() + long(at + 6 + size_t(f.width * f.height)));
    frames.push_back(std::move(f));
    at += 2 + length;
  }
  return frames;
}

// Frames of one colour each (200 + 10 x set + frame), with every fourth pixel
// on a diagonal transparent.
inline Frame fixtureFrame(int set, int frame, int width, int height) {
  Frame f{width, height, Bytes(size_t(width * height))};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      f.pixels[size_t(y * width + x)] = (x + y) % 4 == 0 ? 0 : uint8_t(200 + 10 * set + frame);
  return f;
}

// The intro's seven files: pictures with stripes of runs, and the figures in
// sizes that the scene's edges cut: set 1 12 x 10, set 2 90 x 20, set 3 16 x 8, set 4 20 x 30.
inline void writeFixtureSet(const fs::path& dir) {
  auto picture = [](int seed) {
    Picture p;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) p.pixels[size_t(y * kWidth + x)] = uint8_t((x / 5 + y / 3 * 7 + seed) % 199 + 1);
    for (int n = 0; n < 768; ++n) p.palette[size_t(n)] = uint8_t((n * 37 + seed * 11) % 256);
    return encodePicture(p);
  };
  writeBytes(dir / "lumora6.rvd", picture(1));
  writeBytes(dir / "lumora1.rvd", picture(2));
  writeBytes(dir / "lumora7.rvd", picture(3));
  const struct {
    const char* name;
    int set, frames, width, height;
  } sets[] = {{"lumora4.rvd", 1, 3, 12, 10},
              {"lumora5.rvd", 2, 5, 90, 20},
              {"lumora3.rvd", 3, 2, 16, 8},
              {"lumora2.rvd", 4, 1, 20, 30}};
  for (const auto& s : sets) {
    std::vector<Frame> frames;
    for (int n = 1; n <= s.frames; ++n) frames.push_back(fixtureFrame(s.set, n, s.width, s.height));
    writeBytes(dir / s.name, encodeSprites(frames));
  }
}

// The pixel indices of a picture file, decoded by ImageMagick: a copy with a
// grey ramp as its palette decodes to grey levels equal to the indices.
inline Bytes decodePictureIndices(const fs::path& file, const fs::path& work) {
  Bytes bytes = readBytes(file);
  for (int n = 0; n < 768; ++n) bytes[bytes.size() - 768 + size_t(n)] = uint8_t(n / 3);
  const fs::path copy = work / "ramp.pcx", out = work / "ramp.gray";
  writeBytes(copy, bytes);
  const std::string command = "convert pcx:'" + copy.string() + "' -depth 8 gray:'" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return readBytes(out);
}

}  // namespace introtest
