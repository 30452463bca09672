// SPDX-License-Identifier: GPL-2.0-or-later
// Moves and fills of a few bytes (a packet's or a code's run) as overlapping word moves of exactly their bytes.
//
// The C library's memcpy and memset are calls whose string moves start slowly
// for a handful of bytes; runs of this size are most of what the picture and
// animation decoders write. The shortest runs are tested for first.
#pragma once

#include <cstdint>
#include <cstring>

namespace screen {

// Sixteen bytes moved as one (GCC's vector extension: one SSE2 move on x86-64).
using ShortBytes16 = uint8_t __attribute__((vector_size(16)));

inline void copyShort(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (n < 4) {
    if (n == 0) return;
    // One to three bytes: the first, the middle and the last cover them all.
    const uint8_t a = from[0], b = from[n / 2], c = from[n - 1];
    to[0] = a;
    to[n / 2] = b;
    to[n - 1] = c;
  } else if (n < 8) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n <= 16) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n <= 32) {
    ShortBytes16 a, b;
    std::memcpy(&a, from, 16);
    std::memcpy(&b, from + n - 16, 16);
    std::memcpy(to, &a, 16);
    std::memcpy(to + n - 16, &b, 16);
  } else {
    ShortBytes16 w;
    for (uint32_t i = 0; i + 16 < n; i += 16) {
      std::memcpy(&w, from + i, 16);
      std::memcpy(to + i, &w, 16);
    }
    std::memcpy(&w, from + n - 16, 16);
    std::memcpy(to + n - 16, &w, 16);
  }
}

inline void fillShort(uint8_t* to, uint8_t value, uint32_t n) {
  if (n < 4) {
    if (n == 0) return;
    to[0] = value;
    to[n / 2] = value;
    to[n - 1] = value;
  } else if (n < 8) {
    const uint32_t v = value * 0x01010101u;
    std::memcpy(to, &v, 4);
    std::memcpy(to + n - 4, &v, 4);
  } else if (n <= 16) {
    const uint64_t v = value * 0x0101010101010101ull;
    std::memcpy(to, &v, 8);
    std::memcpy(to + n - 8, &v, 8);
  } else {
    const ShortBytes16 v = ShortBytes16{} + value;
    if (n > 32)
      for (uint32_t i = 16; i + 16 < n; i += 16) std::memcpy(to + i, &v, 16);
    std::memcpy(to, &v, 16);
    std::memcpy(to + n - 16, &v, 16);
  }
}

}  // namespace screen
