// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: the input-script parser takes any bytes and either returns keys or one error line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    uint64_t previous = 0;
    for (const auto& key : session::parse::inputScript(text, "fuzz.txt")) {
      if (key.atMs < previous || key.key.empty()) __builtin_trap();  // times never go back
      previous = key.atMs;
    }
  } catch (const session::parse::Error& e) {
    if (e.message.rfind("fuzz.txt:", 0) != 0 || e.message.find('\n') != std::string::npos) __builtin_trap();
  }
  return 0;
}
