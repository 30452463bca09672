// SPDX-License-Identifier: GPL-2.0-or-later
// fliplay, the player as a program of its own: its main on the virtual PC, and what it answers before the machine starts.
#pragma once

namespace anim::fliplay {

// The program: plays the file named by its last argument (the player's options before it).
void programMain();
// The usage for --help or no file (exit code 0 or 1); -1 when the program is to run.
int answeredBeforeTheMachine(int argc, char** argv);

}  // namespace anim::fliplay
