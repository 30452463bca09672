// Picture files: run-length coded 256-colour pictures in the PCX layout, decoded into the DrawTarget, and their palettes.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "assets/assets.h"
#include "assets/files.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "screen/short_moves.h"
#include "screen/screen.h"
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
constexpr uint32_t kPaletteTrailerBytes = 1 + platform::kDacBytes;  // marker, then the colours
constexpr int kPaletteShift = 2;                                   // 0..255 to the DAC's 0..63

uint16_t word(const uint8_t* bytes, uint32_t offset) {
  return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

// The bytes of the DrawTarget a picture may write: its width x height, or for
// a target in display memory the rest of the graphics window.
size_t targetBytes() {
  const uint8_t* window = platform::graphicsWindow();
  const uint8_t* first = screen::targetPixels();
  if (first >= window && first < window + platform::kGraphicsWindowBytes)
    return size_t(window + platform::kGraphicsWindowBytes - first);
  return size_t(screen::DrawTarget.width) * screen::DrawTarget.height;
}

// Where the decoded bytes go: the target's first pixel and its size, and the
// offset of the current picture row. Runs are cut at the target's end.
struct Destination {
  uint8_t* first;
  size_t limit;
  size_t rowStart = 0;

  void copy(uint16_t column, const uint8_t* source, uint32_t count) const {
    const size_t at = rowStart + column;
    if (at + count <= limit)
      screen::copyShort(first + at, source, count);
    else if (at < limit)
      std::memcpy(first + at, source, limit - at);
  }

  void fill(uint16_t column, uint32_t count, uint8_t value) const {
    const size_t at = rowStart + column;
    if (at + count <= limit)
      screen::fillShort(first + at, value, count);
    else if (at < limit)
      std::memset(first + at, value, limit - at);
  }
};

// The decoder between two chunk reads: the place in the picture.
struct Decoder {
  Destination out;
  uint16_t stride, rowCount, bytesPerLine;
  uint8_t planes;
  uint16_t column = 0;
  uint8_t plane = 0;
  uint16_t row = 0;

  // Writes a run; returns false once the last picture row is complete.
  bool writeRun(uint8_t count, uint8_t value) {
    // Scan lines of no bytes: the run completes line after line, writing
    // nothing, until the row counter comes round to the row count.
    if (bytesPerLine == 0) return count == 0;
    while (count > 0) {
      if (column + count < bytesPerLine) {
        out.fill(column, count, value);
        column = uint16_t(column + count);
        return true;
      }
      const uint16_t rest = uint16_t(bytesPerLine - column);
      out.fill(column, rest, value);
      count = uint8_t(count - rest);
      column = 0;
      if (++plane == planes) {
        plane = 0;
        out.rowStart += stride;
        if (++row == rowCount) return false;
      }
    }
    return true;
  }
};

// The number of single pixels (codes below 192) from p on, at most limit.
// Eight codes at a time: a code of 192 or more has its two high bits set, so
// bit 6 moved up by one meets bit 7 in the marker's own byte.
uint32_t singlePixels(const uint8_t* p, uint32_t limit) {
  static_assert(kRunMarker == 0xC0 && std::endian::native == std::endian::little);
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  uint32_t n = 0;
  for (; n + 8 <= limit; n += 8) {
    uint64_t codes;
    std::memcpy(&codes, p + n, 8);
    if (const uint64_t markers = codes & (codes << 1) & kHighBits; markers != 0)
      return n + uint32_t(std::countr_zero(markers)) / 8;  // the first marker, in memory order
  }
  while (n < limit && p[n] < kRunMarker) ++n;
  return n;
}

// Decodes the coded data after the header. Returns when the last row is
// complete or the file has no more bytes: the palette trailer is not held
// back, so a picture short of rows takes its 769 bytes as pixels. Kept as the
// original reads: its pictures were made for it and end with their last row.
void decodeRunsIntoTheTrailer(int handle, Decoder& decoder, uint8_t* chunk, uint32_t delivered) {
  while (delivered > 0) {
    delivered = files::read(handle, chunk, kChunkBytes);
    uint32_t index = 0;
    while (index < delivered) {
      uint8_t count = 1;
      // Single pixels that stay inside the scan line move as one copy.
      if (chunk[index] < kRunMarker && decoder.column + 1u < decoder.bytesPerLine) {
        const uint32_t room = std::min<uint32_t>(decoder.bytesPerLine - decoder.column - 1u, delivered - index);
        const uint32_t n = singlePixels(chunk + index, room);
        decoder.out.copy(decoder.column, chunk + index, n);
        decoder.column = uint16_t(decoder.column + n);
        index += n;
        continue;
      }
      uint8_t value = chunk[index++];
      if (value >= kRunMarker) {
        count = uint8_t(value - kRunMarker);
        if (index == delivered) {
          // The marker's value byte is in the next chunk: read the marker
          // again with it. A short chunk was the file's end: nothing follows.
          if (delivered < kChunkBytes) return;
          files::seek(handle, files::position(handle) - 1);
          break;
        }
        value = chunk[index++];
      }
      if (!decoder.writeRun(count, value)) return;
    }
  }
}

}  // namespace

void loadPicture(const CountedString& name) {
  const int handle = files::open(name.view());
  if (handle < 0) return;
  uint8_t header[kHeaderBytes] = {};
  const uint32_t delivered = files::read(handle, header, kHeaderBytes);
  auto* chunk = static_cast<uint8_t*>(platform::dos::heapAllocOrRuntimeError(kChunkBytes));
  Decoder decoder{.out = {.first = screen::targetPixels(), .limit = targetBytes()},
                  .stride = word(header, kStrideOffset),
                  .rowCount = word(header, kRowCountOffset),
                  .bytesPerLine = word(header, kBytesPerLineOffset),
                  .planes = header[kPlanesOffset]};
  decodeRunsIntoTheTrailer(handle, decoder, chunk, delivered);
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
