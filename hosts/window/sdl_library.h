// SPDX-License-Identifier: GPL-2.0-or-later
// SDL 2 taken into the process only when a window is asked for, so that a headless run maps none of its libraries.
#pragma once

#include <string>

namespace hosts::window::sdl {

// Loads SDL 2 (once) and finds every function the window host calls in it;
// false, with the reason in why, when it cannot. Where SDL is linked into the
// program itself (the Windows build), always true.
bool load(std::string& why);

}  // namespace hosts::window::sdl
