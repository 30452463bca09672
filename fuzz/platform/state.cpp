// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: a state file's check takes any bytes and either gives the state's program or one line saying why not.
//
// Most random texts fail at the closing line's hash; so each input is also
// tried closed, with its key count and hash worked out here, to reach the
// head's, keys' and time's checks behind it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "session/state.h"

namespace {

void check(std::string_view text) {
  std::string program, why;
  const bool ok = session::checkState(text, program, why);
  if (ok == program.empty() || (!ok && (why.empty() || why.find('\n') != std::string::npos))) __builtin_trap();
}

std::string closed(std::string_view text, bool miscount) {
  size_t keys = miscount;
  uint64_t hash = 0xcbf29ce484222325ull;
  bool lineStart = true;
  for (const char c : text) {
    hash = (hash ^ uint8_t(c)) * 0x100000001b3ull;
    if (lineStart && c != '#' && c != '\n' && c != ' ' && c != '\t' && c != '\r') ++keys;
    lineStart = c == '\n';
  }
  char line[64];
  std::snprintf(line, sizeof line, "# closed %zu %016llx\n", keys, (unsigned long long)hash);
  return std::string(text) + line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text);
  const std::string head = "# Borvik 2 state\n";
  const std::string body = text.substr(0, head.size()) == head ? std::string(text) : head + std::string(text);
  check(closed(body, false));
  check(closed(body, true));
  return 0;
}
