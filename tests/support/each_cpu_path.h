// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for the processor paths: a suite run once on each path, a path this run cannot take skipped with its reason.
//
//   class DecodeFrame : public support::EachCpuPath {};
//   TEST_P(DecodeFrame, ...) { ... }   // runs with the path taken
//   BORVIK_ON_EACH_CPU_PATH(DecodeFrame);
//
// The tests are named after the path (DecodeFrame.X/avx512). One this
// processor lacks, or BORVIK_CPU leaves out, is a GoogleTest skip whose
// message says why, so ctest counts it as skipped, never as passed.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/cpu_paths.h"

namespace support {

class EachCpuPath : public testing::TestWithParam<platform::cpu::Path> {
 protected:
  void SetUp() override {
    if (!platform::cpu::runs(GetParam()))
      GTEST_SKIP() << "the " << platform::cpu::name(GetParam())
                   << " path cannot run here: " << platform::cpu::whyNot(GetParam());
    taking_.emplace(GetParam());
  }
  void TearDown() override { taking_.reset(); }

  // The path taken, for messages.
  const char* pathName() const { return platform::cpu::name(GetParam()); }

 private:
  std::optional<platform::cpu::Taking> taking_;
};

inline std::string cpuPathName(const testing::TestParamInfo<platform::cpu::Path>& info) {
  return platform::cpu::name(info.param);
}

}  // namespace support

namespace platform::cpu {
// For GoogleTest's names of the cases ("GetParam() = avx512").
inline void PrintTo(Path path, std::ostream* out) { *out << name(path); }
}  // namespace platform::cpu

#define BORVIK_ON_EACH_CPU_PATH(Suite) \
  INSTANTIATE_TEST_SUITE_P(, Suite, testing::ValuesIn(platform::cpu::kPaths), support::cpuPathName)
