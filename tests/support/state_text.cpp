// SPDX-License-Identifier: GPL-2.0-or-later
// States for tests: a text closed as a saved state is (its key count and hash worked out here, not by the machine).
#include "state_text.h"

#include <cstdio>

namespace testing_support {

uint64_t fnv1a64(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) hash = (hash ^ uint8_t(c)) * 0x100000001b3ull;
  return hash;
}

std::string closedState(std::string_view text) {
  size_t keys = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos && line[first] != '#') ++keys;
    at = end + 1;
  }
  char closing[64];
  std::snprintf(closing, sizeof closing, "# closed %zu %016llx\n", keys, (unsigned long long)fnv1a64(text));
  return std::string(text) + closing;
}

std::string openedState(std::string_view state) {
  const size_t at = state.rfind("# closed ");
  return std::string(state.substr(0, at == std::string_view::npos ? state.size() : at));
}

}  // namespace testing_support
