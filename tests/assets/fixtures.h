// SPDX-License-Identifier: GPL-2.0-or-later
// Test files made by hand: picture files with chosen header values and coded data, sprite files of chosen frames.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/byte_order.h"
#include "tests/support/headless_run.h"

namespace fixtures {

using headless::Bytes;

inline void putWord(Bytes& b, size_t at, uint16_t v) { byteorder::putLe16(&b[at], v); }

// A picture file: the 128-byte header with stride, rows, planes and bytes per
// line, the coded data as given, and a palette trailer when one is given.
inline Bytes picture(uint16_t stride, uint16_t rows, uint8_t planes, uint16_t bytesPerLine, const Bytes& data,
                     const Bytes& trailer = {}) {
  Bytes b(128);
  b[0] = 10;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  putWord(b, 12, stride);
  putWord(b, 14, rows);
  b[65] = planes;
  putWord(b, 66, bytesPerLine);
  b.insert(b.end(), data.begin(), data.end());
  b.insert(b.end(), trailer.begin(), trailer.end());
  return b;
}

// The 769-byte trailer: a marker and 768 colour bytes.
inline Bytes trailer(uint8_t marker, const Bytes& colours) {
  Bytes t{marker};
  t.insert(t.end(), colours.begin(), colours.end());
  return t;
}

struct Frame {
  uint16_t width, height;
  Bytes pixels;  // as many as the record should carry
};

// One frame record: the length word (4 + pixels unless given), width, height, pixels.
inline void appendFrame(Bytes& file, const Frame& f, int length = -1) {
  const size_t at = file.size();
  file.resize(at + 6);
  putWord(file, at, uint16_t(length >= 0 ? length : int(4 + f.pixels.size())));
  putWord(file, at + 2, f.width);
  putWord(file, at + 4, f.height);
  file.insert(file.end(), f.pixels.begin(), f.pixels.end());
}

inline Bytes sprites(const std::vector<Frame>& frames) {
  Bytes file;
  for (const Frame& f : frames) appendFrame(file, f);
  return file;
}

}  // namespace fixtures
