// SPDX-License-Identifier: GPL-2.0-or-later
// Sprite sets: loading the frames of a sprite file, releasing them, and drawing a frame clipped and transparent.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "assets/assets.h"
#include "assets/files.h"
#include "platform/byte_order.h"
#include "platform/pc.h"
#include "platform/program_image.h"
#include "screen/screen.h"
#include "screen/target.h"
#include "screen/vector_paths.h"

namespace assets {

namespace {

// Names are cut to this many characters, for the file and the messages.
constexpr uint8_t kSpriteNameChars = 79;
constexpr uint32_t kFrameHeadBytes = 4;  // width and height

// The frames that loadSpriteSet handed out, with the length of each block, so
// that drawing never reads past a frame whose width and height claim more
// pixels than its block holds. Room for many more frames than the programs
// keep at once (four sets of at most 16); when full, the oldest entry goes.
struct LoadedFrame {
  const SpriteFrame* frame;
  uint16_t length;
};
constexpr int kLoadedFrameEntries = 256;
LoadedFrame LoadedFrames[kLoadedFrameEntries];
int LoadedFrameCount = 0;
const platform::LoadTimeValues kLoadTimeValues{LoadedFrames, LoadedFrameCount};

void forgetEntry(int index) {
  std::memmove(&LoadedFrames[index], &LoadedFrames[index + 1],
               sizeof(LoadedFrame) * size_t(LoadedFrameCount - index - 1));
  --LoadedFrameCount;
}

int findEntry(const SpriteFrame* frame) {
  for (int i = 0; i < LoadedFrameCount; ++i)
    if (LoadedFrames[i].frame == frame) return i;
  return -1;
}

// An empty frame's block may share its address with the next frame's block;
// the frame registered last at an address is the one found there.
void rememberFrame(const SpriteFrame* frame, uint16_t length) {
  if (const int old = findEntry(frame); old >= 0) forgetEntry(old);
  if (LoadedFrameCount == kLoadedFrameEntries) forgetEntry(0);
  LoadedFrames[LoadedFrameCount++] = {frame, length};
}

void forgetFrame(const SpriteFrame* frame, uint16_t length) {
  const int index = findEntry(frame);
  if (index >= 0 && LoadedFrames[index].length == length) forgetEntry(index);
}

// Rows of the frame that its block holds in full: its height, or fewer for a
// block shorter than 4 + width x height bytes; 0 for a frame not loaded.
int32_t drawableRows(const SpriteFrame* frame) {
  const int index = findEntry(frame);
  if (index < 0 || LoadedFrames[index].length < kFrameHeadBytes || frame->width() == 0) return 0;
  const uint32_t rowsHeld = (LoadedFrames[index].length - kFrameHeadBytes) / frame->width();
  return int32_t(std::min<uint32_t>(frame->height(), rowsHeld));
}

[[noreturn]] void stopWithName(const char* message, const CountedString& name) {
  screen::fatalStop(CountedString(std::string(message) + std::string(name.view())));
}

}  // namespace

void loadSpriteSet(SpriteSet& set, const CountedString& name) {
  const CountedString cut(name.view().substr(0, kSpriteNameChars));
  const int handle = files::open(cut.view());
  if (handle < 0) stopWithName("File not found ", cut);
  uint8_t n = 0;
  for (;;) {
    uint8_t lengthBytes[2];
    if (files::read(handle, lengthBytes, 2) != 2) break;
    const uint16_t length = byteorder::le16(lengthBytes);
    if (n == kMaxSpriteFrames) stopWithName("Too many frames in ", cut);
    ++n;
    set.sizes[n] = length;
    uint8_t* block = nullptr;
    screen::guardedAlloc(block, length);
    set.frames[n] = reinterpret_cast<SpriteFrame*>(block);
    if (files::read(handle, block, length) < length) stopWithName("Reading error in ", cut);
    rememberFrame(set.frames[n], length);
  }
  set.count = n;
  files::close(handle);
}

void freeSpriteSet(SpriteSet& set) {
  for (int i = 1; i <= set.count; ++i) {
    forgetFrame(set.frames[i], set.sizes[i]);
    platform::dos::heapFree(set.frames[i], set.sizes[i]);
  }
}

namespace {

// Blends of a run of a frame's row onto the target: in each byte the frame's
// value replaces the target's unless it is 0. Blending a byte twice with the
// same frame byte leaves it as blending it once, so a row's last group is
// taken overlapping the one before it instead of pixel by pixel. That group is
// blended from the target as it was before the row's other stores: loading
// bytes that a store just before wrote in part cannot take them from the
// store, and waits until it has reached the cache.
using Pixels16 = uint8_t __attribute__((vector_size(16)));

inline Pixels16 blended16(uint8_t* to, const uint8_t* from) {
  Pixels16 f, t;
  std::memcpy(&f, from, 16);
  std::memcpy(&t, to, 16);
  const Pixels16 transparent = reinterpret_cast<Pixels16>(f == Pixels16{});
  return (f & ~transparent) | (t & transparent);
}

inline uint64_t blended8(uint8_t* to, const uint8_t* from) {
  // The high bit of a byte of nonZero says whether the frame's byte is set.
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  uint64_t f, t;
  std::memcpy(&f, from, 8);
  std::memcpy(&t, to, 8);
  const uint64_t nonZero = (((f & kLow7) + kLow7) | f) & ~kLow7;
  const uint64_t take = (nonZero >> 7) * 0xFF;
  return (f & take) | (t & ~take);
}

void blendRow(uint8_t* to, const uint8_t* from, int32_t width) {
  if (width >= 16) {
    const Pixels16 last = blended16(to + width - 16, from + width - 16);
    for (int32_t column = 0; column + 16 < width; column += 16) {
      const Pixels16 group = blended16(to + column, from + column);
      std::memcpy(to + column, &group, 16);
    }
    std::memcpy(to + width - 16, &last, 16);
  } else if (width >= 8) {
    const uint64_t first = blended8(to, from);
    const uint64_t last = blended8(to + width - 8, from + width - 8);
    std::memcpy(to, &first, 8);
    std::memcpy(to + width - 8, &last, 8);
  } else {
    for (int32_t column = 0; column < width; ++column)
      if (const uint8_t value = from[column]; value != 0) to[column] = value;
  }
}

}  // namespace

namespace blends {

void wordByWord(uint8_t* to, const uint8_t* from, int32_t width, int32_t rows, int32_t fromStride, int32_t toStride) {
  for (int32_t row = 0; row < rows; ++row, from += fromStride, to += toStride) blendRow(to, from, width);
}

#ifdef BORVIK_VECTOR_PATHS
// As blendRow, 32 bytes a group; rows under 32 go as there.
BORVIK_AVX2_TARGET inline __m256i blended32(const uint8_t* to, const uint8_t* from) {
  const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to));
  return _mm256_blendv_epi8(f, t, _mm256_cmpeq_epi8(f, _mm256_setzero_si256()));
}

// Rows of 17 to 31 pixels as one group of 32: the group's bytes past the
// row are the next row's of the frame (taken as transparent) and the
// target's own (stored back as they were read). The last row goes as in
// blendRow, so that nothing is read past the frame or the target.
BORVIK_AVX2_TARGET void narrow(uint8_t* to, const uint8_t* from, int32_t width, int32_t rows, int32_t fromStride,
                               int32_t toStride) {
  const __m256i places = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                          22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const __m256i inRow = _mm256_cmpgt_epi8(_mm256_set1_epi8(char(width)), places);
  for (int32_t row = 0; row + 1 < rows; ++row, from += fromStride, to += toStride) {
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to));
    const __m256i set = _mm256_andnot_si256(_mm256_cmpeq_epi8(f, _mm256_setzero_si256()), inRow);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_blendv_epi8(t, f, set));
  }
  if (rows > 0) blendRow(to, from, width);
}

BORVIK_AVX2_TARGET void wide(uint8_t* to, const uint8_t* from, int32_t width, int32_t rows, int32_t fromStride,
                             int32_t toStride) {
  // The next row of each starts within 32 bytes of a row's end.
  if (width > 16 && width < 32 && fromStride + width >= 32 && toStride + width >= 32)
    return narrow(to, from, width, rows, fromStride, toStride);
  if (width < 32) return wordByWord(to, from, width, rows, fromStride, toStride);
  for (int32_t row = 0; row < rows; ++row, from += fromStride, to += toStride) {
    const __m256i last = blended32(to + width - 32, from + width - 32);
    for (int32_t column = 0; column + 32 < width; column += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + column), blended32(to + column, from + column));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + width - 32), last);
  }
}

// A row 32 pixels at a time: a masked load of exactly its bytes and a store
// masked to its nonzero ones, so the target is neither read nor written
// outside the frame's set pixels.
BORVIK_AVX512_TARGET void masked(uint8_t* to, const uint8_t* from, int32_t width, int32_t rows, int32_t fromStride,
                                 int32_t toStride) {
  for (int32_t row = 0; row < rows; ++row, from += fromStride, to += toStride) {
    for (int32_t column = 0; column < width; column += 32) {
      const __mmask32 inRow = __mmask32(_bzhi_u32(~0u, uint32_t(width - column)));
      const __m256i pixels = _mm256_maskz_loadu_epi8(inRow, from + column);
      _mm256_mask_storeu_epi8(to + column, _mm256_test_epi8_mask(pixels, pixels), pixels);
    }
  }
}

Blend of(screen::Path path) {
  switch (path) {
    case screen::Path::Avx512: return masked;
    case screen::Path::Avx2: return wide;
    case screen::Path::Portable: break;
  }
  return wordByWord;
}
#else
// Built for no other processor: every path is the portable one.
void wide(uint8_t* to, const uint8_t* from, int32_t width, int32_t rows, int32_t fromStride, int32_t toStride) {
  wordByWord(to, from, width, rows, fromStride, toStride);
}
void masked(uint8_t* to, const uint8_t* from, int32_t width, int32_t rows, int32_t fromStride, int32_t toStride) {
  wordByWord(to, from, width, rows, fromStride, toStride);
}
Blend of(screen::Path) { return wordByWord; }
#endif

}  // namespace blends

// All clipping is done once, before drawing; rows are then blended onto the target.
void drawSprite(const SpriteFrame* frame, int16_t x, int16_t y) {
  const int32_t targetWidth = screen::DrawTarget.width;
  const int32_t targetHeight = screen::DrawTarget.height;
  const int32_t h = drawableRows(frame);
  if (h == 0) return;
  const int32_t w = frame->width();
  if (x >= targetWidth || y >= targetHeight || x + w <= 0 || y + h <= 0) return;
  const int32_t skipLeft = x <= 0 ? -x : 0;
  const int32_t skipRight = x + w >= targetWidth ? x + w - targetWidth : 0;
  const int32_t skipTop = y <= 0 ? -y : 0;
  const int32_t skipBottom = y + h >= targetHeight ? y + h - targetHeight : 0;
  const int32_t visibleWidth = w - skipLeft - skipRight;
  const int32_t visibleHeight = h - skipTop - skipBottom;
  const uint8_t* source = frame->pixels() + size_t(skipTop) * size_t(w) + size_t(skipLeft);
  const int32_t left = std::max<int32_t>(x, 0);
  const int32_t top = std::max<int32_t>(y, 0);
  uint8_t* destination = screen::targetPixelsFor(left, top, left + visibleWidth, top + visibleHeight) +
                         size_t(top) * size_t(targetWidth) + size_t(left);
  blends::of(screen::vectorPath())(destination, source, visibleWidth, visibleHeight, w, targetWidth);
}

}  // namespace assets
