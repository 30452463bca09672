// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop settings shared by the launcher and the window host: names, defaults, checks, key and button names.
//
// Each plain setting has a key in the configuration file (INI, in a section),
// an environment variable the programs read, and maybe a launcher option; its
// check says what a good value is. The key bindings bind host keys (and game
// controller buttons) to targets: the keys the programs read, and the window
// host's own actions. Host keys are named here and numbered as USB HID usage
// codes, the numbers SDL's scancodes also use; pad buttons are numbered as
// SDL's game controller buttons.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/window_actions.h"

namespace settings {

// A value's check: empty when the value is good, else what was expected ("expected ...").
using Check = std::string (*)(std::string_view value);

struct Setting {
  const char* section;  // in the file: window, sound or folders
  const char* key;
  const char* env;           // the environment variable, BORVIK_...
  const char* defaultValue;  // as written in the file
  const char* about;         // what the setting means, for the file's comment line
  Check check;
};

// The plain settings, in the file's order.
const std::vector<Setting>& plainSettings();
const Setting* find(std::string_view section, std::string_view key);

// A file section's name is one of these (keys and pad hold the bindings).
inline constexpr const char* kSections[] = {"window", "sound", "folders", "keys", "pad"};
inline constexpr const char* kKeysEnv = "BORVIK_KEYS";
inline constexpr const char* kPadEnv = "BORVIK_PAD";

// --- Values --------------------------------------------------------------------------

std::string checkFlag(std::string_view value);        // 0 or 1
std::string checkScale(std::string_view value);       // 1 to 16, or auto
std::string checkScaling(std::string_view value);     // sharp or integer
std::string checkWindowSize(std::string_view value);  // <width>x<height>, 320x240 to 16384x16384
std::string checkVolume(std::string_view value);      // 0 to 100
std::string checkFolder(std::string_view value);      // empty (the default) or an absolute path
inline constexpr int kMaxScale = 16;
inline constexpr int kMaxVolume = 100;

// --- Bindings ------------------------------------------------------------------------

// What a host key or button can be bound to (window_actions.h's rows): first
// the keys the programs read, in this order, then the window host's actions.
const std::vector<Target>& targets();
int targetOf(std::string_view name);  // -1 when there is none of that name
// The targets' names separated by spaces, the machine's keys only or all.
std::string targetNames(bool machineOnly);

// Host keys by name ("a", "f12", "kpenter", ...): their USB HID usage code, -1 when unknown.
int keyCodeOf(std::string_view name);
const char* keyNameOf(int code);  // nullptr when unnamed
// Game controller buttons by name ("a", "start", "dpup", ...): SDL's number, -1 when unknown.
int buttonOf(std::string_view name);
const char* buttonNameOf(int button);

// A list of names as the file writes it, "enter, kpenter" (empty: none); the
// codes, or what was expected.
std::string parseNames(std::string_view value, bool pad, std::vector<int>& codes);
std::string formatNames(const std::vector<int>& codes, bool pad);

// The bindings of every target: codes[target] the host keys (or buttons) bound to it.
struct Bindings {
  std::vector<std::vector<int>> codes;
};
Bindings defaultBindings(bool pad);
// BORVIK_KEYS or BORVIK_PAD: "target=name,name;target=name", each entry
// replacing the default bindings of its target. Empty when good, else what was expected.
std::string applyBindings(std::string_view value, bool pad, Bindings& bindings);
// The entries that differ from the defaults, in that form ("" when none do).
std::string formatBindings(const Bindings& bindings, bool pad);
// A host key bound to two targets: "f12 is bound to both space and screenshot"; empty when none is.
std::string clash(const Bindings& bindings, bool pad);

}  // namespace settings
