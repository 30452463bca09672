// SPDX-License-Identifier: GPL-2.0-or-later
// soak-game's program: the game with its heap audited around every room and the closing animation.
#pragma once

namespace soak {

// The game's main, with the arena's size taken first for the checks.
void auditedGame();
// The checks' lines go to the file SOAK_HEAP_LOG names (none without it).
void openHeapLog();
void closeHeapLog();

}  // namespace soak
