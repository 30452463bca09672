// SPDX-License-Identifier: GPL-2.0-or-later
// A tiny FLI writer for the player's test fixtures: chunks, frames and whole files, byte by byte; the fine clock's unit.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace fli {

using Bytes = std::vector<uint8_t>;

// Virtual milliseconds of a number of fine-clock units (256 timer clocks each).
inline double fineUnitsMs(double units) { return units * 256.0 * 1000.0 / 1193182.0; }

inline void put16(Bytes& b, uint32_t v) { byteorder::appendLe16(b, v); }
inline void put32(Bytes& b, uint32_t v) { byteorder::appendLe32(b, v); }
inline void append(Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
  append(a, b);
  return a;
}

// A chunk: 6-byte header (size, type) and its data.
inline Bytes chunk(uint16_t type, const Bytes& data) {
  Bytes b;
  put32(b, uint32_t(6 + data.size()));
  put16(b, type);
  return b + data;
}

struct ColourPacket {
  uint8_t skip;
  uint8_t count;  // 0: 256 entries
  Bytes values;   // 3 x count
};
inline Bytes colour(const std::vector<ColourPacket>& packets) {
  Bytes d;
  put16(d, uint32_t(packets.size()));
  for (const ColourPacket& p : packets) append(d, Bytes{p.skip, p.count} + p.values);
  return chunk(11, d);
}

// Line delta: first row, then each line's packets as raw bytes (packet count first).
inline Bytes lineDelta(uint16_t firstRow, const std::vector<Bytes>& lines) {
  Bytes d;
  put16(d, firstRow);
  put16(d, uint32_t(lines.size()));
  for (const Bytes& l : lines) append(d, l);
  return chunk(12, d);
}
inline Bytes black() { return chunk(13, {}); }
// Byte run: 200 lines of raw bytes (packet count first).
inline Bytes byteRun(const std::vector<Bytes>& lines) {
  Bytes d;
  for (const Bytes& l : lines) append(d, l);
  return chunk(15, d);
}
inline Bytes copy(const Bytes& pixels) { return chunk(16, pixels); }

// One line of 320 pixels of a colour, as byte-run fills of 127, 127 and 66.
inline Bytes byteRunFillLine(uint8_t c) { return {3, 127, c, 127, c, 66, c}; }
inline Bytes fillScreen(uint8_t c) { return byteRun(std::vector<Bytes>(200, byteRunFillLine(c))); }
// One row set to a colour by a line delta: fills of 128, 128 and 64.
inline Bytes fillRow(uint16_t row, uint8_t c) { return lineDelta(row, {{3, 0, 0x80, c, 0, 0x80, c, 0, 0xC0, c}}); }

// A frame: 16-byte header (size, magic F1FAh, chunk count) and its chunks.
inline Bytes frame(const std::vector<Bytes>& chunks, int chunkCount = -1) {
  Bytes body;
  for (const Bytes& c : chunks) append(body, c);
  Bytes b;
  put32(b, uint32_t(16 + body.size()));
  put16(b, 0xF1FA);
  put16(b, chunkCount < 0 ? uint32_t(chunks.size()) : uint32_t(chunkCount));
  b.resize(16, 0);
  return b + body;
}
// A frame header with a stated size and nothing behind it.
inline Bytes frameHeader(uint32_t size, uint16_t chunkCount = 0) {
  Bytes b;
  put32(b, size);
  put16(b, 0xF1FA);
  put16(b, chunkCount);
  b.resize(16, 0);
  return b;
}

struct FileOptions {
  int frameCount = -1;  // default: frames - 1 (the last frame is the ring frame)
  uint16_t speed = 5;
  int64_t sizeField = -1;  // default: the file's length
  uint8_t magic[2] = {0x11, 0xAF};
};
inline Bytes file(const std::vector<Bytes>& frames, FileOptions o = {}) {
  Bytes body;
  for (const Bytes& f : frames) append(body, f);
  Bytes b;
  put32(b, o.sizeField < 0 ? uint32_t(128 + body.size()) : uint32_t(o.sizeField));
  b.push_back(o.magic[0]);
  b.push_back(o.magic[1]);
  put16(b, o.frameCount < 0 ? uint32_t(frames.size() - 1) : uint32_t(o.frameCount));
  put16(b, 320);
  put16(b, 200);
  put16(b, 8);
  put16(b, 0);
  put16(b, o.speed);
  b.resize(128, 0);
  return b + body;
}

// N frames and the ring frame: frame 1 sets colours 1..N+1 and fills the screen with
// colour 1; frame k (2..N) paints row k - 2 in colour k; the ring frame fills colour 1 again.
inline uint8_t stepColourValue(int k, int component) { return uint8_t((k * (7 + 13 * component)) % 64); }
inline Bytes steps(int n, FileOptions o = {}) {
  Bytes values;
  for (int k = 1; k <= n + 1; ++k)
    for (int c = 0; c < 3; ++c) values.push_back(stepColourValue(k, c));
  std::vector<Bytes> frames{frame({colour({{1, uint8_t(n + 1), values}}), fillScreen(1)})};
  for (int k = 2; k <= n; ++k) frames.push_back(frame({fillRow(uint16_t(k - 2), uint8_t(k))}));
  frames.push_back(frame({fillScreen(1)}));
  if (o.frameCount < 0) o.frameCount = n;
  return file(frames, o);
}

}  // namespace fli
