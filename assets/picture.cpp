// SPDX-License-Identifier: GPL-2.0-or-later
// Picture files: run-length coded 256-colour pictures in the PCX layout, decoded into the DrawTarget, and their palettes.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/assets.h"
#include "assets/files.h"
#include "platform/byte_order.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "screen/short_moves.h"
#include "screen/target.h"

namespace assets {

namespace {

constexpr uint32_t kHeaderBytes = 128;
constexpr uint32_t kStrideOffset = 12;
constexpr uint32_t kRowCountOffset = 14;
constexpr uint32_t kPlanesOffset = 65;
constexpr uint32_t kBytesPerLineOffset = 66;
constexpr uint32_t kChunkBytes = 10000;
constexpr uint8_t kRunMarker = 192;
constexpr uint32_t kLongestRun = 255 - kRunMarker;
constexpr uint32_t kPaletteTrailerBytes = 1 + platform::kDacBytes;  // marker, then the colours
constexpr int kPaletteShift = 2;                                    // 0..255 to the DAC's 0..63

// The bytes of the DrawTarget a picture may write: its width x height, or for
// a target in display memory the rest of the graphics window.
size_t targetBytes() {
  const uint8_t* window = platform::graphicsWindow();
  const uint8_t* first = screen::targetPixels();
  if (first >= window && first < window + platform::kGraphicsWindowBytes)
    return size_t(window + platform::kGraphicsWindowBytes - first);
  return size_t(screen::DrawTarget.width) * screen::DrawTarget.height;
}

// One scan line is decoded here and then moved into the target, at the
// line's end and before every file read, so no refresh sees it half done.
// Its slack lets a run or a stretch of pixels be stored as whole words that
// reach past the run's end; those bytes lie beyond what is decoded so far and
// are overwritten by the following codes, and only decoded bytes reach the target.
constexpr uint32_t kLineSlackBytes = 64;
uint8_t Line[0x10000 + kLineSlackBytes];

using Bytes16 = uint8_t __attribute__((vector_size(16)));

inline void copy16(uint8_t* to, const uint8_t* from) {
  Bytes16 w;
  std::memcpy(&w, from, 16);
  std::memcpy(to, &w, 16);
}

// The decoder between two chunk reads: the place in the picture, and where
// the decoded bytes go (the target's first pixel and its size; runs are cut
// at the target's end).
struct Decoder {
  uint8_t* first;
  size_t limit;
  uint16_t stride, rowCount, bytesPerLine;
  uint8_t planes;
  size_t rowStart = 0;
  uint16_t column = 0;
  uint16_t moved = 0;  // the line's bytes before this column are in the target
  uint8_t plane = 0;
  uint16_t row = 0;

  // Moves the line's decoded bytes not yet in the target into it.
  void moveLine() {
    const size_t at = rowStart + moved;
    if (at < limit) std::memcpy(first + at, Line + moved, std::min<size_t>(column - moved, limit - at));
    moved = column;
  }

  // Ends the scan line; returns false once the last picture row is complete.
  bool endLine() {
    moveLine();
    column = 0;
    moved = 0;
    if (++plane == planes) {
      plane = 0;
      rowStart += stride;
      if (++row == rowCount) return false;
    }
    return true;
  }

  // Writes a run; returns false once the last picture row is complete.
  bool writeRun(uint8_t count, uint8_t value) {
    // Scan lines of no bytes: the run completes line after line, writing
    // nothing, until the row counter comes round to the row count.
    if (bytesPerLine == 0) return count == 0;
    while (count > 0) {
      if (column + count < bytesPerLine) {
        screen::fillShort(Line + column, value, count);
        column = uint16_t(column + count);
        return true;
      }
      const uint16_t rest = uint16_t(bytesPerLine - column);
      std::memset(Line + column, value, rest);
      count = uint8_t(count - rest);
      column = bytesPerLine;
      if (!endLine()) return false;
    }
    return true;
  }
};

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Where the run markers (codes of 192 and more) are among eight codes, loaded
// first byte lowest (byteorder::le64): a marker has its two high bits set, so
// bit 6 moved up by one meets bit 7 in the marker's own byte.
inline uint64_t markerBits(uint64_t codes) {
  static_assert(kRunMarker == 0xC0);
  return codes & (codes << 1) & kHighBits;
}

// The number of single pixels (codes below 192) from p on, at most limit.
uint32_t singlePixels(const uint8_t* p, uint32_t limit) {
  uint32_t n = 0;
  for (; n + 8 <= limit; n += 8) {
    if (const uint64_t markers = markerBits(byteorder::le64(p + n)); markers != 0)
      return n + uint32_t(std::countr_zero(markers)) / 8;  // the first marker, in memory order
  }
  while (n < limit && p[n] < kRunMarker) ++n;
  return n;
}

constexpr uint32_t kMarkerWords = (kChunkBytes + 63) / 64;

// Bit i of the chunk's markers: code byte i is a run marker. Filled for each
// chunk, so the codes can be walked from marker to marker.
uint64_t Markers[kMarkerWords];

#if !defined(__SSE2__)
// The high bits of eight bytes gathered into the low eight bits, in memory order.
inline uint64_t gatherHighBits(uint64_t bits) { return ((bits >> 7) * 0x0102040810204080ull) >> 56; }
#endif

// Bit i: byte i of the 64 is 192 or more.
inline uint64_t highBytesOfWord(const uint8_t* bytes) {
#if defined(__SSE2__)
  const __m128i least = _mm_set1_epi8(char(kRunMarker));
  uint64_t highs = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(codes, least), codes);
    highs |= uint64_t(uint16_t(_mm_movemask_epi8(high))) << (16 * part);
  }
  return highs;
#else
  uint64_t highs = 0;
  for (uint32_t g = 0; g < 8; ++g) highs |= gatherHighBits(markerBits(byteorder::le64(bytes + g * 8))) << (g * 8);
  return highs;
#endif
}

// The same for the last n (under 64) bytes of a chunk.
inline uint64_t highBytesOfTail(const uint8_t* bytes, uint32_t n) {
  uint64_t highs = 0;
  for (uint32_t i = 0; i < n; ++i) highs |= uint64_t(bytes[i] >= kRunMarker) << i;
  return highs;
}

// Finds the run markers among the first `delivered` bytes of a chunk. A byte
// of 192 or more is a marker unless it is the value byte of the marker just
// before it, so along a stretch of such bytes markers and value bytes take
// turns, starting with a marker. Returns the number of words filled.
uint32_t findMarkers(const uint8_t* chunk, uint32_t delivered) {
  constexpr uint64_t kEvenBits = 0x5555555555555555ull;
  const uint32_t words = (delivered + 63) / 64;
  uint64_t markerBefore = 0;  // the last byte of the word before was a marker
  for (uint32_t w = 0; w < words; ++w) {
    const uint8_t* bytes = chunk + w * 64;
    const uint64_t highs = (w * 64 + 64 <= delivered ? highBytesOfWord(bytes)
                                                     : highBytesOfTail(bytes, delivered - w * 64)) &
                           ~markerBefore;  // not the value byte of that marker
    const uint64_t starts = highs & ~(highs << 1);
    // Adding a stretch's first bit clears the stretch: what stays set is in
    // the stretches that start at an odd bit.
    const uint64_t evenStretches = highs & ~(highs + (starts & kEvenBits));
    const uint64_t markers = (evenStretches & kEvenBits) | (highs & ~evenStretches & ~kEvenBits);
    Markers[w] = markers;
    markerBefore = markers >> 63;
  }
  return words;
}

// The markers of the word holding index, at index or after.
inline uint64_t markersFrom(uint32_t index, uint32_t words) {
  return index / 64 < words ? Markers[index / 64] & (~0ull << (index % 64)) : 0;
}

// The bytes from a marker on that a quick step may read: its value byte, and
// the 32 codes from the stretch's start that are copied whole however short it is.
constexpr uint32_t kQuickReachBytes = 32;

// Where the quick steps stopped: the next code and the column it goes to, or
// that the picture's last row is complete.
struct QuickEnd {
  uint32_t index, column;
  bool finished = false;
};

// A stretch of single pixels and the run after it, as 16-byte words: the
// stretch as at least 32 bytes and the run always as 64 (no run is longer), so
// that a step takes no branch on their lengths. The run's words come last and
// cover what the stretch's words wrote past it; the line's slack holds what
// the run's words write past its end.
inline void stretchAndRun(uint8_t* to, const uint8_t* codes, uint32_t singles, uint8_t value) {
  copy16(to, codes);
  copy16(to + 16, codes + 16);
  for (uint32_t i = 32; i < singles; i += 16) copy16(to + i, codes + i);
  const Bytes16 fill = Bytes16{} + value;
  static_assert(kLongestRun < 64 && kLineSlackBytes >= 64);
  std::memcpy(to + singles, &fill, 16);
  std::memcpy(to + singles + 16, &fill, 16);
  std::memcpy(to + singles + 32, &fill, 16);
  std::memcpy(to + singles + 48, &fill, 16);
}

// The quick steps from a code on: the single pixels up to the next marker
// and its run, as long as the bytes a step may read are in the chunk. A scan
// line that ends among a stretch's pixels or with a run is ended here too;
// a run that goes on into the next line is left to the steps one by one.
// Its state stays in registers, apart from the decoder's.
QuickEnd quickSteps(Decoder& decoder, const uint8_t* chunk, uint32_t delivered, uint32_t words, uint32_t index,
                    uint32_t column) {
  const uint32_t bytesPerLine = decoder.bytesPerLine;
  uint32_t word = index / 64;
  uint64_t pending = markersFrom(index, words);
  for (;;) {
    while (pending == 0 && word + 1 < words) pending = Markers[++word];
    if (pending == 0) break;
    const uint32_t marker = word * 64 + uint32_t(std::countr_zero(pending));
    if (marker + kQuickReachBytes > delivered) break;
    const uint32_t singles = marker - index;
    const uint32_t count = chunk[marker] - kRunMarker;
    const uint32_t end = column + singles + count;
    if (end < bytesPerLine) [[likely]] {
      stretchAndRun(Line + column, chunk + index, singles, chunk[marker + 1]);
      column = end;
      index = marker + 2;
      pending &= pending - 1;
      continue;
    }
    // The scan line ends in this step (the column is always inside it).
    if (bytesPerLine == 0) break;
    if (column + singles >= bytesPerLine) {
      // Among the stretch's pixels: its part up to the line's end; the
      // marker is taken again on the next line.
      const uint32_t n = bytesPerLine - column;
      for (uint32_t i = 0; i < n; i += 16) copy16(Line + column + i, chunk + index + i);
      index += n;
    } else if (end == bytesPerLine) {
      stretchAndRun(Line + column, chunk + index, singles, chunk[marker + 1]);
      index = marker + 2;
      pending &= pending - 1;
    } else {
      break;
    }
    decoder.column = uint16_t(bytesPerLine);
    if (!decoder.endLine()) return {index, 0, true};
    column = 0;
  }
  return {index, column};
}

// Decodes the coded data after the header. Returns when the last row is
// complete or the file has no more bytes: the palette trailer is not held
// back, so a picture short of rows takes its 769 bytes as pixels. Kept as the
// original reads: its pictures were made for it and end with their last row.
void decodeRunsIntoTheTrailerQuirk(int handle, Decoder& decoder, uint8_t* chunk, uint32_t delivered) {
  while (delivered > 0) {
    delivered = files::read(handle, chunk, kChunkBytes);
    const uint32_t words = findMarkers(chunk, delivered);
    const uint32_t bytesPerLine = decoder.bytesPerLine;
    uint32_t column = decoder.column;
    uint32_t index = 0;
    while (index < delivered) {
      const QuickEnd quick = quickSteps(decoder, chunk, delivered, words, index, column);
      if (quick.finished) return;
      index = quick.index;
      column = quick.column;
      if (index == delivered) break;
      // One code or stretch step by step, as at a line's end or a chunk's.
      decoder.column = uint16_t(column);
      // Single pixels that stay inside the scan line move as one copy.
      if (chunk[index] < kRunMarker && column + 1u < bytesPerLine) {
        const uint32_t room = std::min<uint32_t>(bytesPerLine - column - 1u, delivered - index);
        const uint32_t n = singlePixels(chunk + index, room);
        screen::copyShort(Line + column, chunk + index, n);
        column += n;
        index += n;
        continue;
      }
      uint8_t count = 1;
      uint8_t value = chunk[index++];
      if (value >= kRunMarker) {
        count = uint8_t(value - kRunMarker);
        if (index == delivered) {
          decoder.moveLine();
          // The marker's value byte is in the next chunk: read the marker
          // again with it. A short chunk was the file's end: nothing follows.
          if (delivered < kChunkBytes) return;
          files::seek(handle, files::position(handle) - 1);
          break;
        }
        value = chunk[index++];
      }
      if (!decoder.writeRun(count, value)) return;
      column = decoder.column;
    }
    decoder.column = uint16_t(column);
    decoder.moveLine();
  }
}

}  // namespace

void loadPicture(const CountedString& name) {
  const int handle = files::open(name.view());
  if (handle < 0) return;
  uint8_t header[kHeaderBytes] = {};
  const uint32_t delivered = files::read(handle, header, kHeaderBytes);
  auto* chunk = static_cast<uint8_t*>(platform::dos::heapAllocOrRuntimeError(kChunkBytes));
  Decoder decoder{.first = screen::targetPixels(),
                  .limit = targetBytes(),
                  .stride = byteorder::le16(header + kStrideOffset),
                  .rowCount = byteorder::le16(header + kRowCountOffset),
                  .bytesPerLine = byteorder::le16(header + kBytesPerLineOffset),
                  .planes = header[kPlanesOffset]};
  decodeRunsIntoTheTrailerQuirk(handle, decoder, chunk, delivered);
  files::close(handle);
  platform::dos::heapFree(chunk, kChunkBytes);
}

// A file too short to hold the trailer leaves the Palette as it was.
void loadPalette(const CountedString& name) {
  const int handle = files::open(name.view());
  if (handle < 0) return;
  const uint32_t size = files::size(handle);
  if (size >= kPaletteTrailerBytes) {
    files::seek(handle, size - kPaletteTrailerBytes);
    uint8_t marker;
    files::read(handle, &marker, 1);
    uint8_t colours[platform::kDacBytes];
    if (files::read(handle, colours, platform::kDacBytes) == platform::kDacBytes) {
      for (int i = 0; i < platform::kDacBytes; ++i)
        screen::CurrentPalette.rgb[i] = uint8_t(colours[i] >> kPaletteShift);
    }
  }
  files::close(handle);
}

}  // namespace assets
