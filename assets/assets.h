// SPDX-License-Identifier: GPL-2.0-or-later
// The asset readers: picture files with their palettes, sprite sets and transparent drawing.
#pragma once

#include <cstdint>

#include "platform/byte_order.h"
#include "screen/screen.h"
#include "screen/vector_paths.h"

namespace assets {

using screen::CountedString;

// How failing file operations end: in the game the readers report nothing; in
// the intro every failing file operation stops with the run-time error report.
enum class FileFailures : uint8_t { Ignore, RuntimeError };
void setFileFailures(FileFailures mode);

// --- Picture files -------------------------------------------------------------------
void loadPicture(const CountedString& name);
void loadPalette(const CountedString& name);

// --- Sprite sets -----------------------------------------------------------------------
// Frame data as in the file: 16-bit width, 16-bit height, then width x height pixels.
// A frame is the heap block of L bytes read from the file; this is its head.
// Blocks are carved exactly as asked, so a frame may begin at any address.
struct SpriteFrame {
  uint8_t head[4];  // the width and the height, little-endian as in the file
  uint16_t width() const { return byteorder::le16(head); }
  uint16_t height() const { return byteorder::le16(head + 2); }
  const uint8_t* pixels() const { return reinterpret_cast<const uint8_t*>(this) + 4; }
};
inline constexpr int kMaxSpriteFrames = 16;
struct SpriteSet {
  uint8_t count = 0;
  SpriteFrame* frames[kMaxSpriteFrames + 1] = {};  // 1..16
  uint16_t sizes[kMaxSpriteFrames + 1] = {};       // 1..16
};

void loadSpriteSet(SpriteSet& set, const CountedString& name);
void freeSpriteSet(SpriteSet& set);
void drawSprite(const SpriteFrame* frame, int16_t x, int16_t y);

// The ways drawSprite blends a frame's rows onto the target (each byte the
// frame's unless that is 0), one for each processor path
// (screen::vectorPath()): word by word in portable C++, 32 bytes at a time
// with AVX2, and with stores masked to the frame's set pixels with AVX-512.
// Named here so that the tests can hold each to the same drawing; a vector
// way runs only where platform::cpu::runs() allows its path.
namespace blends {
using Blend = void (*)(uint8_t* to, const uint8_t* from, int32_t width, int32_t rows, int32_t fromStride,
                       int32_t toStride);
void wordByWord(uint8_t* to, const uint8_t* from, int32_t width, int32_t rows, int32_t fromStride, int32_t toStride);
void wide(uint8_t* to, const uint8_t* from, int32_t width, int32_t rows, int32_t fromStride, int32_t toStride);
void masked(uint8_t* to, const uint8_t* from, int32_t width, int32_t rows, int32_t fromStride, int32_t toStride);
// The way of a path.
Blend of(screen::Path path);
}  // namespace blends

}  // namespace assets
