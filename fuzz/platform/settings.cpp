// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: the settings parser takes NAME=value lines and either returns settings or one error line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "session/parsers.h"

// Splits the input into lines, collects the NAME=value pairs in order, duplicates included, and
// traps if the parser returns settings out of range or an error without a message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> environment;
  size_t start = 0;
  // The bound includes the size itself, so empty input still gives one empty line; a last line
  // without a newline sets start to size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t eq = line.find('=');
    // Only the first '=' splits: "A=b=c" gives "A" and "b=c", and "=x" an empty name.
    if (eq != std::string::npos) environment.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    start = end + 1;
  }
  try {
    const session::Settings s = session::parse::settings(environment);
    if (s.heapBytes > platform::kHeapMaxBytes || s.xmsKb > platform::kXmsMaxKb || s.timeoutMs == 0 ||
        s.startMsOfDay >= 86400000u || (s.host != "sdl" && s.host != "headless"))
      __builtin_trap();
  } catch (const session::parse::Error& e) {
    if (e.message.empty()) __builtin_trap();
  }
  return 0;
}
