// SPDX-License-Identifier: GPL-2.0-or-later
// The one key map of the hosts: host keys (USB HID usage codes, and the browser's key codes) to the machine's keys, and pad buttons.
//
// The window takes SDL's scancodes, which are these usage codes; the page
// takes KeyboardEvent.code, mapped by the same rows (the page's JavaScript
// gets them from the build, page_keys.cpp). The settings name the host keys
// by the same usage codes (session/desktop_settings.h).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host.h"

namespace hosts::keymap {

using platform::host::PhysicalKey;

struct HostKey {
  int usage;            // USB HID usage code (= SDL's scancode)
  const char* domCode;  // KeyboardEvent.code in a browser
  PhysicalKey machine;  // the machine's key it gives
};
// Every host key that gives a key of the machine.
const std::vector<HostKey>& hostKeys();

// The machine's key of a host key by usage code; code 0 when the machine has none.
PhysicalKey machineKeyOf(int usage);
// The machine's key a machine target of the bindings gives (its name is the
// host key of the same name: "up", "insert", "y"); code 0 for a window action.
PhysicalKey machineKeyOfTarget(int target);
// The browser's key code of a host key by usage code; nullptr when none.
const char* domCodeOf(int usage);

// A game controller's button (SDL's number, as the settings hold it) as the
// browser's standard gamepad mapping numbers it; -1 when it has none.
int standardPadButton(int sdlButton);

}  // namespace hosts::keymap
