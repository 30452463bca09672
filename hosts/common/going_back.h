// SPDX-License-Identifier: GPL-2.0-or-later
// The one policy of the rewind, save and load actions, shared by the window and the page: how far, how often, where states go.
#pragma once

#include <cstdint>
#include <string>

namespace hosts::goingBack {

// Each rewind goes this far back in virtual time; held, it goes on back this often (wall clock).
inline constexpr uint64_t kRewindStepMs = 5000;
inline constexpr int64_t kRewindRepeatMs = 500;

// The virtual clock a rewind at nowClock goes back to (clamped to the run's start).
uint64_t rewindTarget(uint64_t nowClock);

// Where the save action keeps a program's state. The window: <program>.state
// in BORVIK_STATES, else in $XDG_DATA_HOME/borvik2/states
// (~/.local/share/borvik2/states). The page: this key of the browser's storage.
std::string stateFile(const std::string& program);
std::string stateStorageKey(const std::string& program);

}  // namespace hosts::goingBack
