// SPDX-License-Identifier: GPL-2.0-or-later
// The intro program's sequence: two title pictures, then an 81-step scene of four sprite figures.
#pragma once

namespace intro {

// The program's entry on the virtual PC: runs the sequence once. Returning
// ends the program with exit code 0; every other end (Esc, a failed file
// operation, memory short) stops the program from inside the sequence.
void introMain();

}  // namespace intro
