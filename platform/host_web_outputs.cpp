// The web build's stand-in for the headless outputs: a page writes no trace, screenshots or final files.
#include <string>

#include "platform/internal.h"

namespace platform {

namespace trace {

bool enabled() { return false; }
void open(const std::string&) {}
void close() {}
void event(uint64_t, std::string_view, std::string_view) {}

std::string quoted(std::string_view utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + '"';
}

}  // namespace trace

namespace outputs {

void reset(const std::string&) {}
void refreshAt(uint64_t) {}
uint64_t nextShotClock() { return clock::kNever; }
void shotAt(uint64_t) {}
void writeFinal(const std::string&) {}
bool writePng(const std::string&) { return false; }

}  // namespace outputs
}  // namespace platform
