// SPDX-License-Identifier: GPL-2.0-or-later
// The trace: the text of its lines and the frame events, sent to the sink of the host (the headless host's file, the page's trace).
#include <cstdio>
#include <cstring>

#include "platform/host.h"
#include "platform/internal.h"

namespace platform::trace {

namespace {
void (*gSink)(std::string_view line) = nullptr;
// The last picture a frame event was written for, and how many were written.
uint64_t gLastFrameHash = 0;
bool gFrameWritten = false;
uint32_t gFrames = 0;
}  // namespace

void reset() {
  gLastFrameHash = 0;
  gFrameWritten = false;
  gFrames = 0;
}

bool enabled() { return gSink != nullptr; }

void event(uint64_t clock, std::string_view ev, std::string_view fields) {
  if (gSink) gSink(line(clock, ev, fields));
}

void frameIfChanged(uint64_t clock) {
  if (!enabled()) return;
  const uint64_t hash = host::displayHash();
  if (gFrameWritten && hash == gLastFrameHash) return;
  gFrameWritten = true;
  gLastFrameHash = hash;
  char fields[64];
  std::snprintf(fields, sizeof fields, ",\"n\":%u,\"hash\":\"%016llx\"", ++gFrames, (unsigned long long)hash);
  event(clock, "frame", fields);
}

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

namespace platform::host {
void traceTo(void (*sink)(std::string_view line)) { trace::gSink = sink; }
}  // namespace platform::host
