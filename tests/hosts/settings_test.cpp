// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop settings' names of host keys and pad buttons against SDL's own, their defaults, and the bindings' form.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "session/desktop_settings.h"

namespace {

// Every host key name, with the name SDL gives the same key: the numbers must agree.
TEST(SettingsNames, HostKeysAreNumberedAsSdlNamesThem) {
  // The left name is the settings' own spelling and the right one is looked up in SDL. Only names
  // that follow no pattern are spelled out here; the loops below append letters, digits, keypad
  // digits and function keys. The left spelling must also be the one keyNameOf gives back, so an
  // alias would not pass.
  std::vector<std::pair<std::string, std::string>> names = {{"enter", "Return"},
                                                            {"esc", "Escape"},
                                                            {"backspace", "Backspace"},
                                                            {"tab", "Tab"},
                                                            {"space", "Space"},
                                                            {"minus", "-"},
                                                            {"equals", "="},
                                                            {"leftbracket", "["},
                                                            {"rightbracket", "]"},
                                                            {"backslash", "\\"},
                                                            {"semicolon", ";"},
                                                            {"apostrophe", "'"},
                                                            {"grave", "`"},
                                                            {"comma", ","},
                                                            {"period", "."},
                                                            {"slash", "/"},
                                                            {"capslock", "CapsLock"},
                                                            {"printscreen", "PrintScreen"},
                                                            {"scrolllock", "ScrollLock"},
                                                            {"pause", "Pause"},
                                                            {"insert", "Insert"},
                                                            {"home", "Home"},
                                                            {"pgup", "PageUp"},
                                                            {"delete", "Delete"},
                                                            {"end", "End"},
                                                            {"pgdn", "PageDown"},
                                                            {"right", "Right"},
                                                            {"left", "Left"},
                                                            {"down", "Down"},
                                                            {"up", "Up"},
                                                            {"numlock", "Numlock"},
                                                            {"kpdivide", "Keypad /"},
                                                            {"kpmultiply", "Keypad *"},
                                                            {"kpminus", "Keypad -"},
                                                            {"kpplus", "Keypad +"},
                                                            {"kpenter", "Keypad Enter"},
                                                            {"kpperiod", "Keypad ."},
                                                            {"menu", "Application"},
                                                            {"lctrl", "Left Ctrl"},
                                                            {"lshift", "Left Shift"},
                                                            {"lalt", "Left Alt"},
                                                            {"lgui", "Left GUI"},
                                                            {"rctrl", "Right Ctrl"},
                                                            {"rshift", "Right Shift"},
                                                            {"ralt", "Right Alt"},
                                                            {"rgui", "Right GUI"}};
  // SDL names letter keys by their capitals, so 'q' is paired with 'q' - 'a' + 'A', which is 'Q'.
  for (char c = 'a'; c <= 'z'; ++c) names.push_back({std::string(1, c), std::string(1, char(c - 'a' + 'A'))});
  // Each digit stands for two different keys: '7' adds the pair 7 / 7 for the main row and kp7 /
  // Keypad 7 for the keypad.
  for (char c = '0'; c <= '9'; ++c) {
    names.push_back({std::string(1, c), std::string(1, c)});
    names.push_back({"kp" + std::string(1, c), "Keypad " + std::string(1, c)});
  }
  for (int n = 1; n <= 12; ++n) names.push_back({"f" + std::to_string(n), "F" + std::to_string(n)});
  // Each pair is checked in both directions: name to code against SDL, then code back to the same
  // name.
  for (const auto& [ours, sdl] : names) {
    const int code = settings::keyCodeOf(ours);
    EXPECT_EQ(code, int(SDL_GetScancodeFromName(sdl.c_str()))) << ours << " / " << sdl;
    // SDL answers SDL_SCANCODE_UNKNOWN for a name it doesn't know. Without this check, a misspelt
    // SDL name would agree with a settings code of the same value and the comparison above would
    // pass.
    EXPECT_NE(code, int(SDL_SCANCODE_UNKNOWN)) << ours;
    // This must be an ASSERT, because the next line compares the returned pointer with a
    // std::string, which would read through a null pointer.
    ASSERT_NE(settings::keyNameOf(code), nullptr) << ours;
    EXPECT_EQ(settings::keyNameOf(code), ours);
  }
  // The settings take their own names and not SDL's: this key is "enter" here. An unknown name
  // gives -1, which is distinct from SDL_SCANCODE_UNKNOWN, 0.
  EXPECT_EQ(settings::keyCodeOf("Return"), -1);
}

TEST(SettingsNames, PadButtonsAreNumberedAsSdlNamesThem) {
  // Pad buttons share SDL's spelling, so one string goes to both lookups and no table of pairs is
  // needed.
  for (const char* name : {"a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick", "leftshoulder",
                           "rightshoulder", "dpup", "dpdown", "dpleft", "dpright"}) {
    EXPECT_EQ(settings::buttonOf(name), int(SDL_GameControllerGetButtonFromString(name))) << name;
    // SDL gives -1 for an unknown button, so two failed lookups would count as equal above. Zero
    // has to be allowed because it is the number of SDL's button A.
    EXPECT_GE(settings::buttonOf(name), 0) << name;
  }
}

// The defaults bind every key of the machine on the keyboard and on a pad
// (so a pad alone reaches the greeting's space bar, the prompt's y and n, and
// Esc), and no key or button twice.
TEST(SettingsDefaults, EveryKeyOfTheMachineIsReachedOnceOnKeyboardAndPad) {
  // The first pass checks the keyboard's defaults and the second the pad's; each set must be
  // complete by itself.
  for (const bool pad : {false, true}) {
    const settings::Bindings b = settings::defaultBindings(pad);
    // The index t is shared by the bindings' codes and the targets table, so both must keep the
    // same order. Targets from kMachineTargets on may be left without a default.
    for (int t = 0; t < settings::kMachineTargets; ++t)
      EXPECT_FALSE(b.codes[size_t(t)].empty()) << settings::targets()[size_t(t)].name << (pad ? " on the pad" : "");
    // An empty string means that nothing is bound twice. Comparing the text instead of a flag lets
    // a failure print what clash reported.
    EXPECT_EQ(settings::clash(b, pad), "");
  }
  EXPECT_EQ(settings::formatBindings(settings::defaultBindings(false), false), "");
}

// The environment's form: entries replace their target's defaults, only what
// differs from the defaults is written back, and faults say what was expected.
TEST(SettingsBindings, EntriesReplaceTheirTargetAndWriteBackWhatDiffers) {
  // The cases cover spaces around names, several keys for one target, a value equal to the default
  // (written back as nothing) and an empty list, which unbinds the target and so is written as
  // "insert=". The last four are faults: "quit" is accepted for the keyboard but refused for the
  // pad, and "z" is a key name but no pad button.
  const struct {
    const char* value;
    bool pad;
    const char* written;  // formatBindings after applying, or the fault
  } kCases[] = {
      {"space=k", false, "space=k"},
      {" enter = j , kpenter ;space=k", false, "enter=j,kpenter;space=k"},
      {"quit=q,f10", false, "quit=q,f10"},
      {"space=space", false, ""},
      {"insert=", false, "insert="},
      {"esc=guide", true, "esc=guide"},
      {"jump=j", false, "expected target=names;... with a target of $TARGETS at 'jump=j'"},
      {"space=spacebar", false, "expected key names separated by commas, not 'spacebar'"},
      {"quit=start", true, "expected a key of the machine, not 'quit=start'"},
      {"space=z", true, "expected pad button names separated by commas, not 'z'"},
  };
  for (const auto& c : kCases) {
    // Each case starts from fresh defaults, so an entry applied by one case can't show up in the
    // text written for the next.
    settings::Bindings b = settings::defaultBindings(c.pad);
    // Entries are applied to b in place; the returned text is empty on success and holds the fault
    // otherwise.
    const std::string why = settings::applyBindings(c.value, c.pad, b);
    std::string written = c.written;
    // The fault for an unknown target lists the target names. Building that list from the tables
    // keeps the expected text right when a target is added or renamed; expected texts without the
    // placeholder stay as they are.
    if (size_t at = written.find("$TARGETS"); at != std::string::npos) {
      // Every row of the table, in its order.
      std::string names;
      // The first name gets no leading space, since the placeholder already has one before it in
      // the expected text.
      for (const settings::Target& t : settings::kMachineKeys) names += std::string(names.empty() ? "" : " ") + t.name;
      // Window actions follow the machine's keys, and the order matters because the whole message
      // is compared.
      for (const settings::Target& t : settings::kWindowActions) names += std::string(" ") + t.name;
      // 8 is the length of "$TARGETS", so exactly the placeholder is replaced and the rest of the
      // message stays.
      written.replace(at, 8, names);
    }
    // One comparison serves both outcomes: the bindings are formatted only if applying them
    // reported no fault, otherwise the fault itself is compared. What a faulty value leaves in b
    // is not checked.
    EXPECT_EQ(why.empty() ? settings::formatBindings(b, c.pad) : why, written) << c.value;
  }
}

}  // namespace
