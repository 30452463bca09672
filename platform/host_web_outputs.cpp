// The web build's stand-in for the headless outputs: no screenshots or final files; the trace's lines go to the page when it asks for them.
//
// A page that sets Module.borvikTrace (a function taking one line) before the
// program starts gets the same JSON lines the headless host writes to
// trace.jsonl, frame events included, one call a line.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/internal.h"

namespace platform {
namespace {

EM_JS(int, webTraceWanted, (), { return typeof Module.borvikTrace === 'function' ? 1 : 0; });
EM_JS(void, webTraceLine, (const char* line), { Module.borvikTrace(UTF8ToString(line)); });

bool gTraceClosed = false;

}  // namespace

namespace trace {

// Asked once: each program runs in a fresh module, whose page decided before it started.
bool enabled() {
  static const bool wanted = webTraceWanted() != 0;
  return wanted && !gTraceClosed;
}

void open(const std::string&) {}
void close() { gTraceClosed = true; }

void event(uint64_t clock, std::string_view ev, std::string_view fields) {
  if (!enabled()) return;
  webTraceLine(line(clock, ev, fields).c_str());
}

}  // namespace trace

namespace outputs {

void reset(const std::string&) {
  trace::resetFrames();
}

// A frame event for each picture that differs from the last one written, as headless.
void refreshAt(uint64_t clock) {
  trace::frameIfChanged(clock);
}

uint64_t nextShotClock() { return clock::kNever; }
void shotAt(uint64_t) {}
void writeFinal(const std::string&) {}
bool writePng(const std::string&) { return false; }

}  // namespace outputs
}  // namespace platform
