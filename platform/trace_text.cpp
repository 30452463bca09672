// The text of trace lines, shared by the file trace of the headless host and the page's trace.
#include <cstdio>
#include <cstring>

#include "platform/internal.h"

namespace platform::trace {

std::string line(uint64_t clock, std::string_view ev, std::string_view fields) {
  // Virtual milliseconds with three decimals, from whole microseconds.
  const uint64_t us = clock * 1000000 / kTimerInputClockHz;
  char head[64];
  std::snprintf(head, sizeof head, "{\"t\":%llu.%03llu,\"ev\":\"", (unsigned long long)(us / 1000),
                (unsigned long long)(us % 1000));
  std::string out = head;
  out.append(ev).append("\"").append(fields).append("}");
  return out;
}

std::string quoted(std::string_view utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    const uint8_t c = uint8_t(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char esc[8];
      if (c == '\n') {
        std::strcpy(esc, "\\n");
      } else if (c == '\r') {
        std::strcpy(esc, "\\r");
      } else if (c == '\t') {
        std::strcpy(esc, "\\t");
      } else {
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
      }
      out += esc;
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace platform::trace
