// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: the launcher's own files, its configuration file and the asset set's manifest, each read from any bytes.
//
// The first byte picks the reader; the rest is the file's text. Each reader
// takes any bytes and gives either its values or one line saying what is wrong.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/borvik2/config.h"
#include "tools/borvik2/launcher.h"
#include "tools/borvik2/manifest.h"

namespace launcher {
// The readers never stop the launcher themselves: a stop here is a finding.
void stop(const std::string& message, int) {
  std::fprintf(stderr, "stopped: %s\n", message.c_str());
  __builtin_trap();
}
void warn(const std::string&) {}
}  // namespace launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    std::vector<launcher::ManifestEntry> entries;
    std::string why;
    int line = -1;
    const bool ok = launcher::parseManifest(text, entries, why, line);
    if (ok == entries.empty() || (!ok && (why.empty() || why.find('\n') != std::string::npos || line < 0)))
      __builtin_trap();
    for (const auto& entry : entries)
      if (entry.name.empty() || entry.name.find('/') != std::string::npos || entry.name.find("..") != std::string::npos)
        __builtin_trap();
  } else {
    launcher::Config config = launcher::defaultConfig();
    const std::string why = launcher::configFileFault(config, text);
    if (why.find('\n') != std::string::npos || config.values.size() != config.given.size()) __builtin_trap();
    // What was read prints back as a file that reads to the same settings.
    if (why.empty()) {
      launcher::Config again = launcher::defaultConfig();
      const std::string printed = launcher::configText(config);
      if (!launcher::configFileFault(again, printed).empty() || again.values != config.values) __builtin_trap();
    }
  }
  return 0;
}
