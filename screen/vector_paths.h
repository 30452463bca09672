// SPDX-License-Identifier: GPL-2.0-or-later
// The vector forms of the hot loops: the targets their functions are built for, and which the run takes.
//
// Where BORVIK_VECTOR_PATHS is defined (x86-64), a function marked
// BORVIK_AVX2_TARGET may use AVX2 and BMI2, one marked BORVIK_AVX512_TARGET
// also the masked byte stores of AVX-512 BW and VL. They run only where
// platform::cpu::active() says so; every caller keeps its portable form,
// which is what other processors build and what BORVIK_CPU=portable takes.
#pragma once

#include "platform/cpu_paths.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#define BORVIK_VECTOR_PATHS 1
#define BORVIK_AVX2_TARGET [[gnu::target("avx2,bmi,bmi2")]]
#define BORVIK_AVX512_TARGET [[gnu::target("avx2,bmi,bmi2,avx512f,avx512bw,avx512vl")]]
#endif

namespace screen {

using platform::cpu::Path;

// The path the hot loops take now (the tests and the bench change it).
inline Path vectorPath() { return platform::cpu::active(); }

}  // namespace screen
