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
  } else {
    uint64_t w;
    for (uint32_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&w, from + i, 8);
      std::memcpy(to + i, &w, 8);
    }
    std::memcpy(&w, from + n - 8, 8);
    std::memcpy(to + n - 8, &w, 8);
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
  } else {
    const uint64_t v = value * 0x0101010101010101ull;
    for (uint32_t i = 0; i + 8 <= n; i += 8) std::memcpy(to + i, &v, 8);
    std::memcpy(to + n - 8, &v, 8);
  }
}

}  // namespace screen
