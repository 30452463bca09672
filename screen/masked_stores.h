// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the processor has the masked byte stores (AVX-512 BW and VL, with BMI2's bzhi) that the frame decoder and drawSprite use where they can.
//
// Where BORVIK_MASKED_STORES is defined, a function marked BORVIK_MASKED_TARGET
// may use them. haveMaskedStores() says, once a run, whether this processor
// has them (never, where they are not built); every caller keeps another way
// for processors without.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#define BORVIK_MASKED_STORES 1
#define BORVIK_MASKED_TARGET [[gnu::target("avx512f,avx512bw,avx512vl,bmi2")]]

namespace screen {

inline bool haveMaskedStores() {
  static const bool have = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                           __builtin_cpu_supports("bmi2");
  return have;
}

}  // namespace screen
#else
namespace screen {
inline bool haveMaskedStores() { return false; }
}  // namespace screen
#endif
