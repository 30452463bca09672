// SPDX-License-Identifier: GPL-2.0-or-later
// The one table of what host keys and pad buttons can be bound to: the machine's keys and the window's actions.
//
// Everything that names a binding target comes from these rows: the settings'
// list of targets and the error that lists them, --print-config, the window's
// handlers (hosts/window/input.cpp, held to these rows at compile time), the
// page's keys and pad defaults (generated from them at build time), and the
// README's and man page's rows (the docs suite holds those to them). A new
// window action is one row in kWindowActions plus its handler in the window
// host (and in the page host when `page` is set).
#pragma once

#include <cstddef>
#include <string_view>

namespace settings {

struct Target {
  const char* name;     // in the configuration file's [keys] and [pad], and in BORVIK_KEYS
  const char* keys;     // the default host keys, as the file writes them ("" for none)
  const char* buttons;  // the default pad buttons, as the file writes them ("" for none)
  const char* about;    // what it does: the file's comment line, the README's and the man page's rows
  bool page;            // the page has it too (its key does the same there)
};

// The keys the programs read, in this order. A target's name is also the host
// key whose machine key it gives (the host key map in hosts/common says which).
inline constexpr Target kMachineKeys[] = {
    {"up", "up", "dpup", "the machine's Up arrow", true},
    {"down", "down", "dpdown", "the machine's Down arrow", true},
    {"left", "left", "dpleft", "the machine's Left arrow", true},
    {"right", "right", "dpright", "the machine's Right arrow", true},
    {"insert", "insert", "a", "the machine's Insert (throw)", true},
    {"enter", "enter", "b, start", "the machine's Enter", true},
    {"space", "space", "x", "the machine's space bar", true},
    {"esc", "esc", "back", "the machine's Esc", true},
    {"y", "y", "y", "the machine's Y", true},
    {"n", "n", "leftshoulder, rightshoulder", "the machine's N", true},
};

// The window's own actions, which the programs never see, in the order the
// file lists them.
inline constexpr Target kWindowActions[] = {
    {"pause", "pause", "", "pause and go on: virtual time stops", false},
    {"quit", "f10", "", "end the whole run", false},
    {"mute", "f9", "", "the speaker off and on", false},
    {"quieter", "f7", "", "the volume 10 lower", false},
    {"louder", "f8", "", "the volume 10 higher", false},
    {"screenshot", "f12", "", "a screenshot into the screenshots folder", false},
    {"fullscreen", "f11", "", "fullscreen on and off (Alt+Enter too)", false},
    {"rewind", "f2", "", "five seconds of virtual time back (held: on back to the start)", true},
    {"save", "f5", "", "the run's state saved (the states folder: <program>.state)", true},
    {"load", "f6", "", "back to the saved state", true},
    {"fast_forward", "tab", "rightstick", "held: virtual time up to 8 times as fast, the speaker silent", true},
};

inline constexpr int kMachineTargets = int(std::size(kMachineKeys));
inline constexpr int kActionTargets = int(std::size(kWindowActions));

// The index of a window action by name (-1 when none), at compile time too.
constexpr int actionOf(std::string_view name) {
  for (int i = 0; i < kActionTargets; ++i)
    if (name == kWindowActions[i].name) return i;
  return -1;
}

}  // namespace settings
