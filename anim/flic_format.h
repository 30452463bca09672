// SPDX-License-Identifier: GPL-2.0-or-later
// The FLIC file layout (FLI, FLC, cels): magics, header offsets, the chunk types of the FLI, and the walk of chunks by size.
//
// One place for the format's numbers: the player, the asset kit's readers and
// writer, and the bench take them from here. The walk by size is the format's
// own; the player walks a frame's chunks by their contents instead (a kept
// behaviour, anim/decoder.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_order.h"

namespace anim::flic {

// --- Magics ------------------------------------------------------------------------------
inline constexpr uint16_t kFliMagic = 0xAF11;     // at kMagicAt: FLI, 320 x 200, speed in 1/70 s
inline constexpr uint16_t kFlcMagic = 0xAF12;     // at kMagicAt: FLC and Animator cels, speed in ms
inline constexpr uint16_t kOldCelMagic = 0x9119;  // at 0: an old Animator cel, a still picture
inline constexpr uint16_t kFrameMagic = 0xF1FA;   // a frame chunk
inline constexpr uint16_t kPrefixMagic = 0xF100;  // a prefix chunk (settings, or a cel's place) before the frames
inline constexpr uint16_t kCelDataChunk = 3;      // inside a prefix chunk: where a cel stands

// --- The file header (128 bytes, little-endian) -------------------------------------------
inline constexpr size_t kHeaderBytes = 128;
inline constexpr size_t kFileSizeAt = 0;    // 32-bit
inline constexpr size_t kMagicAt = 4;       // 16-bit
inline constexpr size_t kFrameCountAt = 6;  // 16-bit: frames before the ring frame
inline constexpr size_t kWidthAt = 8;       // 16-bit
inline constexpr size_t kHeightAt = 10;     // 16-bit
inline constexpr size_t kDepthAt = 12;      // 16-bit: bits a pixel
inline constexpr size_t kSpeedAt = 16;      // FLI: 16-bit, 1/70 s; FLC: 32-bit, milliseconds

// The old cel's header (32 bytes), then 768 palette bytes (6-bit values) and the pixels.
inline constexpr size_t kOldCelHeaderBytes = 32;
inline constexpr size_t kOldCelPaletteBytes = 768;
inline constexpr size_t kOldWidthAt = 2, kOldHeightAt = 4, kOldXAt = 6, kOldYAt = 8, kOldDepthAt = 10,
                        kOldCompressionAt = 11;

// --- Frames and chunks ------------------------------------------------------------------------
inline constexpr size_t kFrameHeaderBytes = 16;
inline constexpr size_t kFrameSizeAt = 0;        // 32-bit, these 16 header bytes included
inline constexpr size_t kFrameMagicAt = 4;       // 16-bit
inline constexpr size_t kFrameChunkCountAt = 6;  // 16-bit
inline constexpr size_t kChunkHeaderBytes = 6;
inline constexpr size_t kChunkSizeAt = 0;  // 32-bit, the 6 header bytes included
inline constexpr size_t kChunkTypeAt = 4;  // 16-bit

// The chunk types of an FLI, as the game's player and the kit's writer know them.
// (The kit's reader of other tools' files knows a few more: tools/assetkit/flic_file.cpp.)
enum ChunkType : uint16_t {
  kColour64 = 11,   // palette packets, 6-bit values
  kLineDelta = 12,  // byte-oriented line delta
  kBlack = 13,      // the whole picture index 0
  kByteRun = 15,    // every row run-length coded
  kCopy = 16,       // the pixels as they are
};

// One chunk found by the walk: where it starts in the walked bytes, its size
// as stated and its type; bytes is the part of it inside the walked range.
struct ChunkAt {
  size_t at = 0;
  uint32_t size = 0;
  uint16_t type = 0;
  size_t bytes = 0;
};

// Walks chunks by their size fields through data[begin, end): each chunk is
// handed to visit (which returns false to stop), at most maxChunks of them.
// The walk ends where fewer than a chunk header's bytes are left, at a size
// below the header's, and after a chunk whose size runs past end (that one is
// handed over cut at end). Returns the number of chunks handed over.
template <class Visit>
size_t walkChunksBySize(const uint8_t* data, size_t begin, size_t end, size_t maxChunks, Visit&& visit) {
  size_t count = 0;
  for (size_t at = begin; count < maxChunks && at <= end && end - at >= kChunkHeaderBytes;) {
    const uint32_t size = byteorder::le32(data + at + kChunkSizeAt);
    if (size < kChunkHeaderBytes) break;
    const bool cut = size > end - at;
    ChunkAt chunk{at, size, byteorder::le16(data + at + kChunkTypeAt), cut ? end - at : size};
    ++count;
    if (!visit(chunk) || cut) break;
    at += size;
  }
  return count;
}

}  // namespace anim::flic
