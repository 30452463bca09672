// SPDX-License-Identifier: GPL-2.0-or-later
// fliplay's entry, where the program meets its host: the window, or headless with BORVIK_HOST=headless.
#include "anim/fliplay.h"
#include "hosts/window/window.h"

int main(int argc, char** argv) {
  const int answered = anim::fliplay::answeredBeforeTheMachine(argc, argv);
  return answered >= 0 ? answered : hosts::window::run(argc, argv, "fliplay", anim::fliplay::programMain);
}
