// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop programs' entry in a tree without SDL (the cross trees, cmake/cross/): every run is headless.
#include "hosts/headless/headless.h"
#include "hosts/window/window.h"
#include "session/run.h"

namespace hosts::window {

int run(int argc, char** argv, const char* programName, void (*programMain)()) {
  // With no window host the machine takes the headless one, whatever BORVIK_HOST says.
  return session::run(argc, argv, programName, programMain, {nullptr, &headless::host()});
}

}  // namespace hosts::window
