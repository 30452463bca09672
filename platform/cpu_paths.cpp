// SPDX-License-Identifier: GPL-2.0-or-later
// The processor paths: what this processor has, read once, and the path the run takes.
#include "platform/cpu_paths.h"

#include <atomic>
#include <cstdlib>

namespace platform::cpu {

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The features a path's loops use, in the compiler's names.
const char* missingFeature(Path path) {
  // Fills the data that __builtin_cpu_supports reads, which matters if a static initializer gets
  // here before the runtime's own constructors have run.
  __builtin_cpu_init();
  if (path == Path::Portable) return nullptr;
  if (!__builtin_cpu_supports("avx2")) return "avx2";
  if (!__builtin_cpu_supports("bmi2")) return "bmi2";
  if (path == Path::Avx2) return nullptr;
  // Avx512 reaches this only after passing the avx2 and bmi2 tests, so it needs all four features.
  if (!__builtin_cpu_supports("avx512bw")) return "avx512bw";
  if (!__builtin_cpu_supports("avx512vl")) return "avx512vl";
  return nullptr;
}
constexpr bool kBuilt = true;
#else
const char* missingFeature(Path) { return nullptr; }
constexpr bool kBuilt = false;
#endif

// Without kBuilt, a build for another processor would claim every path, since its missingFeature
// finds nothing missing.
bool has(Path path) { return path == Path::Portable || (kBuilt && missingFeature(path) == nullptr); }

// The fastest path BORVIK_CPU allows.
Path cap() {
  const char* value = std::getenv(kEnv);
  const std::optional<Path> named = value ? parse(value) : std::nullopt;
  return named ? *named : Path::Avx512;
}

Path fastestRun() {
  Path best = Path::Portable;
  // kPaths runs from slowest to fastest, so the last match wins: capped at avx2 on an AVX-512
  // processor, Portable and Avx2 pass, Avx512 fails and best stays Avx2.
  for (Path p : kPaths)
    if (runs(p)) best = p;
  return best;
}

std::atomic<Path>& current() {
  static std::atomic<Path> path{fastestRun()};
  return path;
}

}  // namespace

const char* name(Path path) {
  switch (path) {
    case Path::Portable: return "portable";
    case Path::Avx2: return "avx2";
    case Path::Avx512: return "avx512";
  }
  return "portable";
}

std::optional<Path> parse(std::string_view value) {
  for (Path p : kPaths)
    if (value == name(p)) return p;
  return std::nullopt;
}

const char* choices() { return "portable, avx2 or avx512"; }

// The comparison relies on the order of Path's enumerators.
bool runs(Path path) { return has(path) && path <= cap(); }

std::string whyNot(Path path) {
  if (!kBuilt && path != Path::Portable) return std::string("the ") + name(path) + " path is built for x86-64 only";
  // missingFeature is not null here: other builds returned above unless the path is Portable,
  // which has() accepts.
  if (!has(path))
    return std::string("this processor lacks ") + missingFeature(path) + ", which the " + name(path) + " path needs";
  if (!runs(path)) return std::string(kEnv) + "=" + name(cap()) + " leaves out the " + name(path) + " path";
  return "";
}

Path active() { return current().load(std::memory_order_relaxed); }

Path take(Path path) {
  // A refused path returns the one in force, so Taking's destructor then changes nothing.
  if (!runs(path)) return active();
  return current().exchange(path, std::memory_order_relaxed);
}

}  // namespace platform::cpu
