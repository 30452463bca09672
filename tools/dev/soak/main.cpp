// SPDX-License-Identifier: GPL-2.0-or-later
// soak-game's entry, where the audited game meets its host: always headless (the soak never opens a window).
#include "hosts/headless/headless.h"
#include "tools/dev/soak/heap_audit.h"

int main(int argc, char** argv) {
  soak::openHeapLog();
  const int code = hosts::headless::run(argc, argv, "game", soak::auditedGame);
  soak::closeHeapLog();
  return code;
}
