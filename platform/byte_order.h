// SPDX-License-Identifier: GPL-2.0-or-later
// Little-endian words and double words: the byte order of the PC and of every file the programs read and write.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace byteorder {

inline constexpr uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline constexpr uint32_t le32(const uint8_t* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }

// Eight bytes as one word, the first byte lowest, for taking bytes a word at
// a time: a word as a load gave it (fromLe64), or loaded (le64). One load on
// a little-endian host, a load and a byte swap on a big-endian one.
inline constexpr uint64_t fromLe64(uint64_t loaded) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(loaded);
  return loaded;
}
inline uint64_t le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return fromLe64(v);
}

// The low 16 (32) bits of v, low byte first.
inline constexpr void putLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline constexpr void putLe32(uint8_t* p, uint32_t v) {
  putLe16(p, v);
  putLe16(p + 2, v >> 16);
}

// Appended to a byte string or vector of any byte type.
template <class Bytes>
void appendLe16(Bytes& out, uint32_t v) {
  using Byte = typename Bytes::value_type;
  out.push_back(Byte(uint8_t(v)));
  out.push_back(Byte(uint8_t(v >> 8)));
}
template <class Bytes>
void appendLe32(Bytes& out, uint32_t v) {
  appendLe16(out, v);
  appendLe16(out, v >> 16);
}

}  // namespace byteorder
