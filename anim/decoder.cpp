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
#include "screen/vector_paths.h"

namespace anim {

namespace {

constexpr uint32_t kChunkHeaderBytes = uint32_t(flic::kChunkHeaderBytes);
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

// --- Lines of dense packets without a branch a packet ---------------------------------
//
// Packets one at a time branch between copy and fill and on each run's
// length, and in a dense line those branches miss. The vector paths draw the
// packets of a line whose whole reach lies inside the window without either:
// each run is one 32-byte store (a copy's data loaded, a fill's value
// spread, chosen by the size's sign), and the next packet's place is found
// without a branch. AVX-512 masks each store to exactly its run's bytes.
// AVX2 has no byte-masked store: its stores spill past a run's end, and
// what they spill is the bytes that were there (see decodeLineDeltaHeld). Either
// way the window ends as the packets one at a time would leave it. Elsewhere,
// and for the rest of a line near the body's end, the packets go one at a
// time as below.

#ifdef BORVIK_VECTOR_PATHS

// A line takes a vector way while its row's start leaves this much of the
// window after it, and its packets while their skip, run and store stay inside it.
constexpr uint32_t kVectorSpanBytes = 1024;
constexpr uint32_t kLongestVectorStep = 255 + 128;
// A packet's data is loaded 32 bytes at a time: at most its 128 bytes of data rounded up, after its header.
constexpr uint32_t kVectorPacketReadBytes = 2 + 128;
// A chunk takes a vector way from this many bytes a line on; in sparser ones the packets are few
// and a branch each costs less.
constexpr uint32_t kDenseLineBytes = 18;

// The next packet by the sign of this one's size, as a conditional move (a
// branch here would miss on every change of kind). The places are addresses as
// integers: the one not taken may lie outside the body.
inline const uint8_t* stepTo(int32_t size, uintptr_t ifNotNegative, uintptr_t ifNegative) {
  asm("test %k[size], %k[size]\n\tcmovs %[ifNegative], %[step]"
      : [step] "+r"(ifNotNegative)
      : [size] "r"(size), [ifNegative] "r"(ifNegative)
      : "cc");
  return reinterpret_cast<const uint8_t*>(ifNotNegative);
}

// n bytes of run (a fill's value in every byte, or from's bytes) at to, 32 at a time.
BORVIK_AVX512_TARGET inline void maskedRun(uint8_t* to, const uint8_t* from, __m256i value, bool fill, uint32_t n) {
  __m256i run = fill ? value : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  _mm256_mask_storeu_epi8(to, __mmask32(_bzhi_u32(~0u, n)), run);
  for (uint32_t i = 32; i < n; i += 32) {
    if (!fill) run = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    _mm256_mask_storeu_epi8(to + i, __mmask32(_bzhi_u32(~0u, n - i)), run);
  }
}

// Line-delta packets of one line from row (its start in the window, with
// kVectorSpanBytes of the window after it). Returns the packets left for the
// careful loop (0 when the line is done); at is then the row offset it goes on from.
BORVIK_AVX512_TARGET uint32_t maskedDeltaLine(BodyReader& in, uint8_t* row, uint32_t packets, uint32_t& at) {
  const uint8_t* next = in.next;
  const uint8_t* const bodyEnd = in.end;
  uint32_t end = 0;
  for (; packets > 0; --packets) {
    if (uint32_t(bodyEnd - next) < kVectorPacketReadBytes || end + kLongestVectorStep > kVectorSpanBytes) break;
    const uint32_t start = end + next[0];
    const int32_t size = int8_t(next[1]);
    const uint32_t n = uint32_t(size >= 0 ? size : -size);
    const __m256i copied = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next + 2));
    const __m256i filled = _mm256_set1_epi8(char(next[2]));
    const __m256i run = _mm256_mask_mov_epi8(copied, __mmask32(size >> 31), filled);
    _mm256_mask_storeu_epi8(row + start, __mmask32(_bzhi_u32(~0u, n)), run);
    if (n > 32) [[unlikely]]
      maskedRun(row + start + 32, next + 2 + 32, filled, size < 0, n - 32);
    const uintptr_t here = reinterpret_cast<uintptr_t>(next);
    next = stepTo(size, here + 2 + uintptr_t(intptr_t(size)), here + 3);
    end = start + n;
  }
  in.next = next;
  at = end;
  return packets;
}

// The AVX2 way stores each run as one 32-byte word straight into the row
// (runs over 32 bytes as more), and what the word holds past the run's end is
// the row's bytes there, loaded from the row itself: a later run's own word
// covers those of them it changes, and the skips keep theirs. A line's
// packets lie a few bytes apart, so that load overlaps the words of the
// packets just before it, and a load that overlaps a store still in flight
// waits for it. So each word is held back and stored kHeldWords packets
// later, after the loads of the packets between (their words reach past it
// only where the packets lie closer than that), still in the packets' order,
// so that a later word's bytes are the ones that stay. Words held may pass
// into the next line; they are all stored before any packet takes the
// careful loop and at the chunk's end.
constexpr int kHeldWords = 4;
BORVIK_AVX2_TARGET inline void store32(uint8_t* to, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
}
BORVIK_AVX2_TARGET inline __m256i load32(const uint8_t* from) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

// The words held, oldest first, named one by one (not an array) so that they
// stay in registers. Before there are any they point at sink, a word of their
// own whose stores change nothing of the picture.
struct HeldWords {
  __m256i word0, word1, word2, word3;
  uint8_t *at0, *at1, *at2, *at3;
  uint8_t* sink;
  static_assert(kHeldWords == 4);

  BORVIK_AVX2_TARGET [[gnu::always_inline]] void clear(uint8_t* sinkWord) {
    sink = sinkWord;
    word0 = word1 = word2 = word3 = _mm256_setzero_si256();
    at0 = at1 = at2 = at3 = sink;
  }
  // Stores the oldest word and holds this one.
  BORVIK_AVX2_TARGET [[gnu::always_inline]] void hold(uint8_t* at, __m256i word) {
    store32(at0, word0);
    word0 = word1, word1 = word2, word2 = word3, word3 = word;
    at0 = at1, at1 = at2, at2 = at3, at3 = at;
  }
  BORVIK_AVX2_TARGET [[gnu::always_inline]] void storeAll() {
    store32(at0, word0);
    store32(at1, word1);
    store32(at2, word2);
    store32(at3, word3);
    at0 = at1 = at2 = at3 = sink;
  }
};

// Whether a line-delta chunk's lines hold enough packets for a vector way to
// pay: from its size field and line count, which only choose the way (all draw the same).
bool denseLineDelta(const uint8_t* header, const BodyReader& in) {
  if (in.left() < 4) return false;
  return le32(header) >= kDenseLineBytes * uint32_t(le16(in.next + 2));
}

#endif

// The packets of one line, one at a time, from position on.
[[gnu::always_inline]] inline bool lineDeltaPackets(BodyReader& in, uint8_t* window, uint16_t position,
                                                    uint32_t packets) {
  for (; packets > 0; --packets) {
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
  return true;
}

// Lines from a first row on; packets of (skip, size): size >= 0 copies size bytes, < 0 fills -size.
bool decodeLineDelta(BodyReader& in, uint8_t* window) {
  const uint8_t* p = in.take(4);
  if (!p) return false;
  uint16_t lineStart = uint16_t(le16(p) * kRowBytes);
  for (uint16_t lines = le16(p + 2); lines > 0; --lines, lineStart = uint16_t(lineStart + kRowBytes)) {
    const uint8_t* count = in.take(1);
    if (!count || !lineDeltaPackets(in, window, lineStart, *count)) return false;
  }
  return true;
}

#ifdef BORVIK_VECTOR_PATHS
// The same with a vector way for the lines that can take it.
template <uint32_t (*vectorLine)(BodyReader&, uint8_t*, uint32_t, uint32_t&)>
[[gnu::always_inline]] inline bool decodeLineDeltaVector(BodyReader& in, uint8_t* window) {
  const uint8_t* p = in.take(4);
  if (!p) return false;
  uint16_t lineStart = uint16_t(le16(p) * kRowBytes);
  for (uint16_t lines = le16(p + 2); lines > 0; --lines, lineStart = uint16_t(lineStart + kRowBytes)) {
    const uint8_t* count = in.take(1);
    if (!count) return false;
    uint16_t position = lineStart;
    uint32_t packets = *count;
    if (lineStart <= platform::kGraphicsWindowBytes - kVectorSpanBytes) {
      uint32_t at = 0;
      packets = vectorLine(in, window + lineStart, packets, at);
      position = uint16_t(lineStart + at);
    }
    if (!lineDeltaPackets(in, window, position, packets)) return false;
  }
  return true;
}

BORVIK_AVX512_TARGET bool decodeLineDeltaMasked(BodyReader& in, uint8_t* window) {
  return decodeLineDeltaVector<maskedDeltaLine>(in, window);
}

// A whole line-delta chunk the AVX2 way: the lines whose row starts
// kVectorSpanBytes or more before the window's end go packet by packet as
// above while their runs end inside the row and their data can be read as
// whole words; the rest of such a line, and other lines, take the careful loop.
BORVIK_AVX2_TARGET bool decodeLineDeltaHeld(BodyReader& in, uint8_t* window) {
  const uint8_t* p = in.take(4);
  if (!p) return false;
  alignas(32) uint8_t sink[32];
  HeldWords held;
  held.clear(sink);
  uint16_t lineStart = uint16_t(le16(p) * kRowBytes);
  const uint8_t* next = in.next;
  // A packet is read whole as 32-byte words while it starts before this.
  const uint8_t* const readable = in.left() >= kVectorPacketReadBytes ? in.end - kVectorPacketReadBytes + 1 : in.next;
  const __m256i places = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                          22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  for (uint16_t lines = le16(p + 2); lines > 0; --lines, lineStart = uint16_t(lineStart + kRowBytes)) {
    if (next == in.end) {
      held.storeAll();
      in.next = next;
      return false;
    }
    uint32_t packets = *next++;
    uint8_t* to = window + lineStart;  // where the line goes on
    if (lineStart <= platform::kGraphicsWindowBytes - kVectorSpanBytes) {
      uint8_t* const rowEnd = to + kRowBytes;
      for (; packets > 0; --packets) {
        if (next >= readable) [[unlikely]]
          break;
        uint8_t* const start = to + next[0];
        const int32_t size = int8_t(next[1]);
        const uint32_t n = uint32_t(size >= 0 ? size : -size);
        if (start + n > rowEnd) [[unlikely]]
          break;
        // The size in every byte: its top bit says fill, its magnitude which bytes are the run's.
        const __m256i sizes = _mm256_set1_epi8(char(next[1]));
        const __m256i filled = _mm256_set1_epi8(char(next[2]));
        const __m256i run = _mm256_blendv_epi8(load32(next + 2), filled, sizes);
        const __m256i pastRun = _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_abs_epi8(sizes), places),
                                                  _mm256_setzero_si256());
        const __m256i word = _mm256_blendv_epi8(run, load32(start), pastRun);
        // The rest of a longer run as words of its own bytes only, the last
        // one ending where the run does: they reach no byte a held word
        // spills into but the first word's, which is stored after them.
        if (n > 32) [[unlikely]]
          for (uint32_t i = 32; i < n; i += 32) {
            const uint32_t at = std::min(i, n - 32);
            store32(start + at, size < 0 ? filled : load32(next + 2 + at));
          }
        held.hold(start, word);
        const uintptr_t here = reinterpret_cast<uintptr_t>(next);
        next = stepTo(size, here + 2 + uintptr_t(intptr_t(size)), here + 3);
        to = start + n;
      }
    }
    if (packets > 0) [[unlikely]] {
      held.storeAll();
      in.next = next;
      if (!lineDeltaPackets(in, window, uint16_t(to - window), packets)) return false;
      next = in.next;
    }
  }
  held.storeAll();
  in.next = next;
  return true;
}

#endif

// A byte-run line's packets follow each other without gaps, so its runs are
// drawn into a line of their own as whole 16-byte words (what a store puts
// past a run's end the next run's stores cover), and the line's bytes are
// then moved into the row: no length tests for runs up to 32 bytes, and only
// the packets' own bytes reach the window.
constexpr uint32_t kByteRunLineBytes = 1024;
// A packet is drawn into the line while its run and two 16-byte stores stay inside it.
constexpr uint32_t kLongestByteRunStep = 128 + 32;
// A packet read as two 16-byte loads of its data needs this much of the body left.
constexpr uint32_t kWordPacketReadBytes = 1 + 128 + 16;

using Bytes16 = uint8_t __attribute__((vector_size(16)));

inline void store16(uint8_t* to, Bytes16 v) { std::memcpy(to, &v, 16); }
inline Bytes16 load16(const uint8_t* from) {
  Bytes16 v;
  std::memcpy(&v, from, 16);
  return v;
}

// Draws packets of one byte-run line into line[]. Returns the packets left
// for the careful loop (0 when the line is done); at is then the line's length so far.
uint32_t byteRunWords(BodyReader& in, uint8_t* line, uint32_t packets, uint32_t& at) {
  const uint8_t* next = in.next;
  const uint8_t* const bodyEnd = in.end;
  uint32_t end = 0;
  for (; packets > 0; --packets) {
    if (uint32_t(bodyEnd - next) < kWordPacketReadBytes || end + kLongestByteRunStep > kByteRunLineBytes) break;
    const int8_t size = int8_t(next[0]);
    if (size >= 0) {
      const Bytes16 v = Bytes16{} + next[1];
      store16(line + end, v);
      store16(line + end + 16, v);
      for (uint32_t i = 32; i < uint32_t(size); i += 16) store16(line + end + i, v);
      end += uint32_t(size);
      next += 2;
    } else {
      const uint32_t n = uint32_t(-size);
      store16(line + end, load16(next + 1));
      store16(line + end + 16, load16(next + 17));
      for (uint32_t i = 32; i < n; i += 16) store16(line + end + i, load16(next + 1 + i));
      end += n;
      next += 1 + n;
    }
  }
  in.next = next;
  at = end;
  return packets;
}

// 200 lines from row 0; packets of (size): size >= 0 fills size bytes, < 0 copies -size.
bool decodeByteRun(BodyReader& in, uint8_t* window) {
  alignas(16) static uint8_t line[kByteRunLineBytes + 32];
  uint16_t lineStart = 0;
  for (int row = 0; row < kByteRunRows; ++row, lineStart = uint16_t(lineStart + kRowBytes)) {
    const uint8_t* count = in.take(1);
    if (!count) return false;
    uint16_t position = lineStart;
    uint32_t packets = *count;
    if (lineStart <= platform::kGraphicsWindowBytes - kByteRunLineBytes) {
      uint32_t at = 0;
      packets = byteRunWords(in, line, packets, at);
      std::memcpy(window + lineStart, line, at);
      position = uint16_t(lineStart + at);
    }
    for (; packets > 0; --packets) {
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
void decodeChunksByContentsNotSizeQuirk(BodyReader& in, uint16_t chunkCount, uint8_t* window,
                                        [[maybe_unused]] screen::Path path) {
  for (; chunkCount > 0; --chunkCount) {
    const uint8_t* header = in.take(kChunkHeaderBytes);
    if (!header) return;
    bool whole = true;
    switch (le16(header + flic::kChunkTypeAt)) {
      case flic::kColour64: whole = decodeColour(in); break;
      case flic::kLineDelta:
#ifdef BORVIK_VECTOR_PATHS
        if (path != screen::Path::Portable && denseLineDelta(header, in)) {
          whole = path == screen::Path::Avx512 ? decodeLineDeltaMasked(in, window) : decodeLineDeltaHeld(in, window);
          break;
        }
#endif
        whole = decodeLineDelta(in, window);
        break;
      case flic::kBlack: std::memset(window, 0, platform::kScreenBytes); break;
      case flic::kByteRun: whole = decodeByteRun(in, window); break;
      case flic::kCopy: whole = decodeCopy(in, window); break;
      default: break;
    }
    if (!whole) return;
  }
}

}  // namespace

void decodeFrame(const uint8_t* body, uint32_t bodySize, uint16_t chunkCount) {
  platform::disableInterrupts();
  BodyReader in{body, body + bodySize};
  decodeChunksByContentsNotSizeQuirk(in, chunkCount, platform::graphicsWindow(), screen::vectorPath());
  platform::enableInterrupts();
}

}  // namespace anim
