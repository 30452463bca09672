// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzing support: each input becomes a file of the current directory, read by a program run on the virtual PC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing {

// The name under which the program finds the input.
inline constexpr const char* kInputName = "input.dat";

// Moves into a scratch folder of its own and sets the machine up headless.
void start();
// Writes the input as kInputName, then runs program on the virtual PC, as a
// program starts (the screen library's records as at program start).
void runOnPc(const uint8_t* data, size_t size, void (*program)());

}  // namespace fuzzing
