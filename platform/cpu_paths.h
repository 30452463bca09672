// SPDX-License-Identifier: GPL-2.0-or-later
// The processor paths of the hot loops (portable C++, AVX2, AVX-512): which this processor has, and which the run takes.
//
// Every fast loop has a portable form that compiles everywhere; the others are
// built only for x86-64 and taken only where the processor has them.
// BORVIK_CPU caps the choice (portable, avx2 or avx512; the fastest the
// processor has when unset), so that a machine stands for a smaller one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cpu {

enum class Path : uint8_t { Portable, Avx2, Avx512 };
inline constexpr Path kPaths[] = {Path::Portable, Path::Avx2, Path::Avx512};
inline constexpr const char* kEnv = "BORVIK_CPU";

// "portable", "avx2", "avx512".
const char* name(Path path);
// The path a BORVIK_CPU value names, if any.
std::optional<Path> parse(std::string_view value);
// What BORVIK_CPU takes, for messages: "portable, avx2 or avx512".
const char* choices();

// Whether the run may take the path: this build and this processor have it
// and BORVIK_CPU does not leave it out (portable: always). When not, why
// ("this processor lacks avx512bw, which the avx512 path needs", ...).
bool runs(Path path);
std::string whyNot(Path path);

// The path the hot loops take: the fastest that runs() allows, chosen once
// (an unknown BORVIK_CPU caps nothing; the settings report it). take()
// changes it for the rest of the run to one that runs() allows (the tests
// and the bench run each in turn; any other leaves it as it is) and returns
// the one before.
Path active();
Path take(Path path);

// Takes a path for a scope, then the one before again.
class Taking {
 public:
  explicit Taking(Path path) : before_(take(path)) {}
  ~Taking() { take(before_); }
  Taking(const Taking&) = delete;
  Taking& operator=(const Taking&) = delete;

 private:
  Path before_;
};

}  // namespace platform::cpu
