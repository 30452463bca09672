// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the tests' winning walk (winning::winningScript) as an input script to the file named, for the runs under Wine.
#include <cstdio>
#include <string>

#include "tools/support/files.h"
#include "winning_plan.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: won_script FILE\n", stderr);
    return 2;
  }
  if (!support::writeText(argv[1], winning::winningScript())) {
    std::fprintf(stderr, "won_script: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
