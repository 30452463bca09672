// SPDX-License-Identifier: GPL-2.0-or-later
// The page's outputs: no screenshots or final files; the trace's lines go to the page when it asks for them.
//
// A page that sets Module.borvikTrace (a function taking one line) before the
// program starts gets the same JSON lines the headless host writes to
// trace.jsonl, frame events included, one call a line.
#include <emscripten.h>

#include <string>
#include <string_view>

#include "hosts/page/page.h"
#include "session/run.h"
#include "session/trace_text.h"

namespace hosts::page {
namespace {

// The JavaScript inside EM_JS is not C++: clang-format leaves it as written.
// clang-format off
EM_JS(int, webTraceWanted, (), { return typeof Module.borvikTrace === 'function' ? 1 : 0; });
EM_JS(void, webTraceLine, (const char* line), { Module.borvikTrace(UTF8ToString(line)); });
// clang-format on

void traceLine(std::string_view line) { webTraceLine(std::string(line).c_str()); }

bool startHeadless(const char*) {
  traceToPage();
  return true;
}

constexpr platform::host::Host kPageHeadless{startHeadless, nullptr, nullptr, nullptr};

}  // namespace

// Asked once: each program runs in a fresh module, whose page decided before it started.
void traceToPage() {
  static const bool wanted = webTraceWanted() != 0;
  if (wanted) session::trace::linesTo(traceLine);
}

const platform::host::Host& headlessHost() { return kPageHeadless; }

int run(int argc, char** argv, const char* programName, void (*programMain)()) {
  return session::run(argc, argv, programName, programMain, {&host(), &kPageHeadless});
}

}  // namespace hosts::page
