// Stand-in for the window host in a tree without it: it cannot start.
#include <cstdio>

#include "platform/host.h"

namespace platform::host {
namespace {

bool start(const char*) {
  std::fprintf(stderr, "this build has no window host; use BORVIK_HOST=headless\n");
  return false;
}
uint64_t advance(uint64_t untilClock) { return untilClock; }
void finish(int) {}

constexpr Host kAbsent = {start, advance, nullptr, finish};

}  // namespace

__attribute__((weak)) const Host& sdlHost() { return kAbsent; }

}  // namespace platform::host
