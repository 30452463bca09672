// SPDX-License-Identifier: GPL-2.0-or-later
// The program's own data as DOS loads it: each named program-wide value kept as it was at load time, and put back.
#include "platform/program_image.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {
namespace {

struct Kept {
  void* value;
  std::vector<uint8_t> loadTime;
};

// Built during static initialisation, from every module's LoadTimeValues.
std::vector<Kept>& kept() {
  static std::vector<Kept> all;
  return all;
}

}  // namespace

void LoadTimeValues::keep(void* value, size_t bytes) {
  const auto* at = static_cast<const uint8_t*>(value);
  kept().push_back({value, std::vector<uint8_t>(at, at + bytes)});
}

void reloadProgramValues() {
  for (const Kept& k : kept()) std::memcpy(k.value, k.loadTime.data(), k.loadTime.size());
}

}  // namespace platform
