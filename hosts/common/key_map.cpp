// SPDX-License-Identifier: GPL-2.0-or-later
// The host key map's rows: usage code, the browser's key code and the machine's scan code (set 1).
#include "hosts/common/key_map.h"

#include <iterator>
#include <string_view>

#include "session/desktop_settings.h"

namespace hosts::keymap {

namespace keys = platform::host::keys;

// Builds one table of host keys and answers lookups from it. The rows are put together on the
// first call and kept for the rest of the run, so the reference stays valid, as do the code
// strings, which are literals. The lookups scan the rows in order and take the first match, so a
// usage code must appear only once. Bindings reach the same rows through the usage code of their
// key's name, while pad buttons go through a separate table.
const std::vector<HostKey>& hostKeys() {
  static const std::vector<HostKey> rows = [] {
    std::vector<HostKey> r;
    // Letters by their place on the keyboard, digits, and F1 to F10 (the function keys the programs know).
    static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // Must stay in step with kLetters, as one index picks from both: i = 16 gives usage 20, "KeyQ"
    // and code 0x10.
    static const char* const kLetterCodes[26] = {"KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
                                                 "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
                                                 "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
    for (int i = 0; i < 26; ++i) r.push_back({4 + i, kLetterCodes[i], PhysicalKey{kLetters[i]}});
    static const char* const kDigitCodes[10] = {"Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
                                                "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"};
    // Zero comes last, after 9, in both numberings, so i = 9 gives usage 39, "Digit0" and code
    // 0x0B.
    for (int i = 0; i < 10; ++i) r.push_back({30 + i, kDigitCodes[i], PhysicalKey{uint8_t(0x02 + i)}});
    static const char* const kFunctionCodes[10] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
    // Relies on the machine's codes for F1 to F10 being consecutive from kF1.
    for (int i = 0; i < 10; ++i) r.push_back({58 + i, kFunctionCodes[i], PhysicalKey{uint8_t(keys::kF1.code + i)}});
    // Keys that follow no run, each written out. Where two host keys share a code, as Enter and
    // NumpadEnter do, the true in the second field keeps them apart.
    const HostKey others[] = {
        {41, "Escape", keys::kEsc},
        {45, "Minus", PhysicalKey{0x0C}},
        {46, "Equal", PhysicalKey{0x0D}},
        {42, "Backspace", keys::kBackspace},
        {43, "Tab", keys::kTab},
        {47, "BracketLeft", PhysicalKey{0x1A}},
        {48, "BracketRight", PhysicalKey{0x1B}},
        {40, "Enter", keys::kEnter},
        {88, "NumpadEnter", PhysicalKey{keys::kEnter.code, true}},
        {224, "ControlLeft", keys::kLeftCtrl},
        {228, "ControlRight", PhysicalKey{keys::kLeftCtrl.code, true}},
        {51, "Semicolon", PhysicalKey{0x27}},
        {52, "Quote", PhysicalKey{0x28}},
        {53, "Backquote", PhysicalKey{0x29}},
        {225, "ShiftLeft", keys::kLeftShift},
        {49, "Backslash", PhysicalKey{0x2B}},
        {54, "Comma", PhysicalKey{0x33}},
        {55, "Period", PhysicalKey{0x34}},
        {56, "Slash", PhysicalKey{0x35}},
        {229, "ShiftRight", keys::kRightShift},
        {226, "AltLeft", keys::kLeftAlt},
        {230, "AltRight", PhysicalKey{keys::kLeftAlt.code, true}},
        {44, "Space", keys::kSpace},
        {57, "CapsLock", keys::kCapsLock},
        {71, "ScrollLock", keys::kScrollLock},
        {74, "Home", keys::kHome},
        {82, "ArrowUp", keys::kUp},
        {75, "PageUp", keys::kPgUp},
        {80, "ArrowLeft", keys::kLeft},
        {79, "ArrowRight", keys::kRight},
        {77, "End", keys::kEnd},
        {81, "ArrowDown", keys::kDown},
        {78, "PageDown", keys::kPgDn},
        {73, "Insert", keys::kInsert},
        {76, "Delete", keys::kDelete},
    };
    r.insert(r.end(), std::begin(others), std::end(others));
    return r;
  }();
  return rows;
}

PhysicalKey machineKeyOf(int usage) {
  for (const HostKey& k : hostKeys())
    if (k.usage == usage) return k.machine;
  return {};
}

PhysicalKey machineKeyOfTarget(int target) {
  // Checked before kMachineKeys is indexed; a target outside the machine's range, such as a window
  // action, gives the empty key.
  if (target < 0 || target >= settings::kMachineTargets) return {};
  return machineKeyOf(settings::keyCodeOf(settings::kMachineKeys[target].name));
}

// Looks through the machine's rows first, then the few extra keys: 68 gives "F11" here although
// machineKeyOf(68) is empty. Callers must allow for nullptr.
const char* domCodeOf(int usage) {
  // The host keys the machine has no key for, but a binding may name (the window's action keys).
  static const struct {
    int usage;
    const char* code;
  } kOthers[] = {{68, "F11"}, {69, "F12"}, {70, "PrintScreen"}, {72, "Pause"}};
  for (const HostKey& k : hostKeys())
    if (k.usage == usage) return k.domCode;
  for (const auto& o : kOthers)
    if (o.usage == usage) return o.code;
  return nullptr;
}

// The SDL number is the index into the table: 4 (back) gives 8, and 9 (leftshoulder) gives 4.
// Numbers below 0 or past the last entry, from 15 on, give -1.
int standardPadButton(int sdlButton) {
  // SDL: a b x y back guide start leftstick rightstick leftshoulder rightshoulder dpup dpdown dpleft dpright.
  static constexpr int kStandard[] = {0, 1, 2, 3, 8, 16, 9, 10, 11, 4, 5, 12, 13, 14, 15};
  return sdlButton >= 0 && sdlButton < int(std::size(kStandard)) ? kStandard[sdlButton] : -1;
}

}  // namespace hosts::keymap
