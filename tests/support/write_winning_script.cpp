// SPDX-License-Identifier: GPL-2.0-or-later
// borvik-winning-script: prints the tests' winning walk as an input script, for runs outside the suites (the cross builds' check).
#include <cstdio>

#include "winning_plan.h"

int main() {
  const std::string script = winning::winningScript();
  if (script.empty()) {
    std::fprintf(stderr, "borvik-winning-script: the walk could not be planned in this asset set\n");
    return 1;
  }
  std::fwrite(script.data(), 1, script.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
