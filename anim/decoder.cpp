// SPDX-License-Identifier: GPL-2.0-or-later
// The frame decoder: applies the chunks of one FLI frame body straight to the graphics window and the DAC.
//
// Ports: 3C8h DAC write index, 3C9h DAC data (red, green, blue of one entry in
// turn; the DAC steps to the next entry after every third byte, 255 wrapping to 0).
#include <algorithm>
#include <cstring>

#include "anim/player.h"
#include "anim/state.h"
#include "platform/pc.h"
#include "screen/short_moves.h"

namespace anim {

namespace {

constexpr uint16_t kColourChunk = 11;
constexpr uint16_t kLineDeltaChunk = 12;
constexpr uint16_t kBlackChunk = 13;
constexpr uint16_t kByteRunChunk = 15;
constexpr uint16_t kCopyChunk = 16;
constexpr uint32_t kChunkHeaderBytes = 6;
constexpr uint32_t kChunkTypeAt = 4;
constexpr uint16_t kRowBytes = uint16_t(platform::kScreenWidth);
constexpr int kByteRunRows = platform::kScreenHeight;

// The most a pixel packet holds: two header bytes and 127 bytes of data, or
// one size byte and 128.
constexpr uint32_t kLargestPixelPacketBytes = 2 + 127;

// The unread rest of the body. take() hands out the next n bytes, or nullptr when
// fewer are left; once short, the body is spent and the frame's decoding ends.
struct BodyReader {
  const uint8_t* next;
  const uint8_t* end;

  uint32_t left() const { return uint32_t(end - next); }

  const uint8_t* take(uint32_t n) {
    if (left() < n) {
      next = end;
      return nullptr;
    }
    const uint8_t* p = next;
    next += n;
    return p;
  }

  // Whether the whole pixel packet at next is there: its header of headerBytes,
  // then the size packetBytes reads from it. Once short, the body is spent.
  bool holdsPacket(uint32_t headerBytes, uint32_t (*packetBytes)(const uint8_t*)) {
    if (left() >= headerBytes && left() >= packetBytes(next)) return true;
    next = end;
    return false;
  }
};

// A line packet: skip, size, then size bytes to copy (size >= 0) or one to fill with.
inline uint32_t lineDeltaPacketBytes(const uint8_t* packet) {
  const int8_t size = int8_t(packet[1]);
  return 2 + (size >= 0 ? uint32_t(size) : 1u);
}

// A byte-run packet: size, then one byte to fill with (size >= 0) or -size bytes to copy.
inline uint32_t byteRunPacketBytes(const uint8_t* packet) {
  const int8_t size = int8_t(packet[0]);
  return 1 + (size >= 0 ? 1u : uint32_t(-size));
}

// Writes go to 16-bit offsets in the 64 KB window: a run that passes offset 65535 goes on at 0.
// Both are inlined into every packet loop (a call would keep position in memory).
// The window is handed down as a parameter, not kept in a variable of the
// file: the byte stores could alias such a variable and make every packet load it again.

[[gnu::always_inline]] inline void copyRun(uint8_t* window, uint16_t& position, const uint8_t* source, uint32_t n) {
  if (position + n <= platform::kGraphicsWindowBytes) {
    screen::copyShort(window + position, source, n);
    position = uint16_t(position + n);
    return;
  }
  while (n > 0) {
    uint32_t part = std::min<uint32_t>(n, platform::kGraphicsWindowBytes - position);
    std::memcpy(window + position, source, part);
    position = uint16_t(position + part);
    source += part;
    n -= part;
  }
}

[[gnu::always_inline]] inline void fillRun(uint8_t* window, uint16_t& position, uint8_t value, uint32_t n) {
  if (position + n <= platform::kGraphicsWindowBytes) {
    screen::fillShort(window + position, value, n);
    position = uint16_t(position + n);
    return;
  }
  while (n > 0) {
    uint32_t part = std::min<uint32_t>(n, platform::kGraphicsWindowBytes - position);
    std::memset(window + position, value, part);
    position = uint16_t(position + part);
    n -= part;
  }
}

// Packets of (skip, count, 3 x count values); count 0 means 256. The running index starts at 0.
bool decodeColour(BodyReader& in) {
  const uint8_t* p = in.take(2);
  if (!p) return false;
  uint16_t packets = le16(p);
  uint8_t index = 0;
  while (packets-- > 0) {
    const uint8_t* packet = in.take(2);
    if (!packet) return false;
    index = uint8_t(index + packet[0]);
    uint32_t count = packet[1] == 0 ? 256 : packet[1];
    const uint8_t* values = in.take(3 * count);
    if (!values) return false;
    platform::outPort(platform::kPortDacWriteIndex, index);
    index = uint8_t(index + count);
    platform::outPortBlock(platform::kPortDacData, values, 3 * count);
  }
  return true;
}

// Lines from a first row on; packets of (skip, size): size >= 0 copies size bytes, < 0 fills -size.
bool decodeLineDelta(BodyReader& in, uint8_t* window) {
  const uint8_t* p = in.take(4);
  if (!p) return false;
  uint16_t lineStart = uint16_t(le16(p) * kRowBytes);
  uint16_t lines = le16(p + 2);
  for (; lines > 0; --lines, lineStart = uint16_t(lineStart + kRowBytes)) {
    const uint8_t* count = in.take(1);
    if (!count) return false;
    uint16_t position = lineStart;
    for (uint8_t packets = *count; packets > 0; --packets) {
      const uint8_t* packet = in.next;
      // While a largest packet fits, this one test stands for the packet's.
      if (in.left() < kLargestPixelPacketBytes && !in.holdsPacket(2, lineDeltaPacketBytes)) return false;
      position = uint16_t(position + packet[0]);
      const int8_t size = int8_t(packet[1]);
      if (size >= 0) {
        in.next = packet + 2 + size;
        copyRun(window, position, packet + 2, uint32_t(size));
      } else {
        in.next = packet + 3;
        fillRun(window, position, packet[2], uint32_t(-size));
      }
    }
  }
  return true;
}

// 200 lines from row 0; packets of (size): size >= 0 fills size bytes, < 0 copies -size.
bool decodeByteRun(BodyReader& in, uint8_t* window) {
  uint16_t lineStart = 0;
  for (int row = 0; row < kByteRunRows; ++row, lineStart = uint16_t(lineStart + kRowBytes)) {
    const uint8_t* count = in.take(1);
    if (!count) return false;
    uint16_t position = lineStart;
    for (uint8_t packets = *count; packets > 0; --packets) {
      const uint8_t* packet = in.next;
      // While a largest packet fits, this one test stands for the packet's.
      if (in.left() < kLargestPixelPacketBytes && !in.holdsPacket(1, byteRunPacketBytes)) return false;
      const int8_t size = int8_t(packet[0]);
      if (size >= 0) {
        in.next = packet + 2;
        fillRun(window, position, packet[1], uint32_t(size));
      } else {
        in.next = packet + 1 - size;
        copyRun(window, position, packet + 1, uint32_t(-size));
      }
    }
  }
  return true;
}

bool decodeCopy(BodyReader& in, uint8_t* window) {
  const uint8_t* pixels = in.take(platform::kScreenBytes);
  if (!pixels) return false;
  std::memcpy(window, pixels, platform::kScreenBytes);
  return true;
}

// Kept as the game had it: chunks are walked by their contents, never by their size
// field, so a chunk of an unknown type is a bare 6-byte header and a padded chunk throws
// the walk off; animations made for this player are laid out for it. Returns when the count is
// used up or the body is.
void decodeChunksByContentsNotSizeQuirk(BodyReader& in, uint16_t chunkCount, uint8_t* window) {
  for (; chunkCount > 0; --chunkCount) {
    const uint8_t* header = in.take(kChunkHeaderBytes);
    if (!header) return;
    bool whole = true;
    switch (le16(header + kChunkTypeAt)) {
      case kColourChunk: whole = decodeColour(in); break;
      case kLineDeltaChunk: whole = decodeLineDelta(in, window); break;
      case kBlackChunk: std::memset(window, 0, platform::kScreenBytes); break;
      case kByteRunChunk: whole = decodeByteRun(in, window); break;
      case kCopyChunk: whole = decodeCopy(in, window); break;
      default: break;
    }
    if (!whole) return;
  }
}

}  // namespace

void decodeFrame(const uint8_t* body, uint32_t bodySize, uint16_t chunkCount) {
  platform::disableInterrupts();
  BodyReader in{body, body + bodySize};
  decodeChunksByContentsNotSizeQuirk(in, chunkCount, platform::graphicsWindow());
  platform::enableInterrupts();
}

}  // namespace anim
