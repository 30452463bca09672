// SPDX-License-Identifier: GPL-2.0-or-later
// The window host: an SDL window that shows the display, plays the speaker and takes the keys, in step with the wall clock.
#pragma once

#include "platform/host.h"

namespace hosts::window {

const platform::host::Host& host();

// Runs a program in a window, or on the headless host when BORVIK_HOST says
// headless: the entry of the desktop programs.
int run(int argc, char** argv, const char* programName, void (*programMain)());

}  // namespace hosts::window
