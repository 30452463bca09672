// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop settings' table, their checks, and the names of host keys and pad buttons.
#include "session/desktop_settings.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace settings {
namespace {

// Turns settings text into checked values and codes, and codes back into text, over tables that
// are built on first use and stay fixed after. A plain setting is a table row whose check answers
// with an empty string or with what was expected. Bindings start from defaultBindings, which lays
// out one list of codes per target; applyBindings replaces lists from text by way of parseNames,
// clash looks for a code in two lists, and formatBindings writes what differs from the defaults. A
// target's number is its place in targets() and also its index in Bindings::codes, so both must
// keep the same order.
bool wholeNumber(std::string_view value, int low, int high) {
  int n = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  // The empty test comes first because value[0] needs a character. from_chars would read a minus,
  // so "-0" would pass a low bound of 0 without the sign tests. The end test refuses trailing
  // text: "12px" stops at the p. Leading zeros pass, so "007" is 7, and a number too large for int
  // comes back as an error.
  return !value.empty() && value[0] != '+' && value[0] != '-' && error == std::errc() &&
         end == value.data() + value.size() && n >= low && n <= high;
}

// Cuts spaces and tabs only, not line ends. The result is a view into the caller's text and lives
// no longer than that text.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One row of a name table. The same word can stand in both tables ("a" is key 4 and button 0), so
// a code means something only together with its table.
struct Name {
  const char* name;
  int code;
};

// Host keys by USB HID usage code.
const std::vector<Name>& keyNames() {
  // Built once, by the first call. No name and no code occurs twice across the runs below, so
  // codeOf and nameOf undo each other; a new row must keep that.
  static const std::vector<Name> names = [] {
    std::vector<Name> n;
    static const char* const kLetters[26] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                             "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
    // The letters run without a gap: "a" is 4 and "z" is 4 + 25 = 29.
    for (int i = 0; i < 26; ++i) n.push_back({kLetters[i], 4 + i});
    static const char* const kDigits[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    // "0" stands last because its code follows that of "9": "1" is 30, "9" is 38, "0" is 39.
    for (int i = 0; i < 10; ++i) n.push_back({kDigits[i], 30 + i});
    static const char* const kFunctionKeys[12] = {"f1", "f2", "f3", "f4",  "f5",  "f6",
                                                  "f7", "f8", "f9", "f10", "f11", "f12"};
    for (int i = 0; i < 12; ++i) n.push_back({kFunctionKeys[i], 58 + i});
    static const char* const kKeypad[10] = {"kp1", "kp2", "kp3", "kp4", "kp5", "kp6", "kp7", "kp8", "kp9", "kp0"};
    // As with the digits, "kp0" comes after "kp9": 89 + 9 = 98.
    for (int i = 0; i < 10; ++i) n.push_back({kKeypad[i], 89 + i});
    // The keys outside the regular runs. Punctuation is spelled out, so the separators of the
    // binding text (comma, semicolon and equals sign) do not occur inside a name. Codes 50 and 100
    // have no row and so no name.
    const Name others[] = {
        {"enter", 40},     {"esc", 41},        {"backspace", 42},   {"tab", 43},          {"space", 44},
        {"minus", 45},     {"equals", 46},     {"leftbracket", 47}, {"rightbracket", 48}, {"backslash", 49},
        {"semicolon", 51}, {"apostrophe", 52}, {"grave", 53},       {"comma", 54},        {"period", 55},
        {"slash", 56},     {"capslock", 57},   {"printscreen", 70}, {"scrolllock", 71},   {"pause", 72},
        {"insert", 73},    {"home", 74},       {"pgup", 75},        {"delete", 76},       {"end", 77},
        {"pgdn", 78},      {"right", 79},      {"left", 80},        {"down", 81},         {"up", 82},
        {"numlock", 83},   {"kpdivide", 84},   {"kpmultiply", 85},  {"kpminus", 86},      {"kpplus", 87},
        {"kpenter", 88},   {"kpperiod", 99},   {"menu", 101},       {"lctrl", 224},       {"lshift", 225},
        {"lalt", 226},     {"lgui", 227},      {"rctrl", 228},      {"rshift", 229},      {"ralt", 230},
        {"rgui", 231}};
    n.insert(n.end(), std::begin(others), std::end(others));
    return n;
  }();
  return names;
}

// Game controller buttons as SDL numbers them.
const std::vector<Name>& buttonNames() {
  static const std::vector<Name> names = {{"a", 0},
                                          {"b", 1},
                                          {"x", 2},
                                          {"y", 3},
                                          {"back", 4},
                                          {"guide", 5},
                                          {"start", 6},
                                          {"leftstick", 7},
                                          {"rightstick", 8},
                                          {"leftshoulder", 9},
                                          {"rightshoulder", 10},
                                          {"dpup", 11},
                                          {"dpdown", 12},
                                          {"dpleft", 13},
                                          {"dpright", 14}};
  return names;
}

// An exact match, capitals included, so "F1" is unknown. An empty name gives -1 too, which is how
// parseNames notices a missing name between two commas.
int codeOf(const std::vector<Name>& names, std::string_view name) {
  for (const Name& n : names)
    if (name == n.name) return n.code;
  return -1;
}

// The pointer is to a string literal and stays valid for the whole run. A caller that appends the
// result to a string must pass a code from the table, since nullptr cannot be appended.
const char* nameOf(const std::vector<Name>& names, int code) {
  for (const Name& n : names)
    if (n.code == code) return n.name;
  return nullptr;
}

}  // namespace

std::string checkFlag(std::string_view value) { return value == "0" || value == "1" ? "" : "expected 0 or 1"; }

// The number's limit is kMaxScale, but the message spells out 16: change both together.
std::string checkScale(std::string_view value) {
  return value == "auto" || wholeNumber(value, 1, kMaxScale) ? "" : "expected a window scale from 1 to 16, or auto";
}

std::string checkScaling(std::string_view value) {
  return value == "sharp" || value == "integer" ? "" : "expected sharp or integer";
}

// Splits at the first x: "640x480" gives 640 and 480. In "640x480x2" the second part is "480x2",
// which wholeNumber refuses at its end test. The parser of BORVIK_WINDOW_SIZE splits in the same
// way and counts on this check having passed.
std::string checkWindowSize(std::string_view value) {
  const size_t x = value.find('x');
  const bool ok = x != std::string_view::npos && wholeNumber(value.substr(0, x), 320, 16384) &&
                  wholeNumber(value.substr(x + 1), 240, 16384);
  return ok ? "" : "expected <width>x<height> in pixels, from 320x240 to 16384x16384";
}

std::string checkVolume(std::string_view value) {
  return wholeNumber(value, 0, kMaxVolume) ? "" : "expected a volume from 0 to 100";
}

// Absolute as the system has it: from "/" on POSIX, from a drive's "C:\" or a share's "\\server\" on Windows.
std::string checkFolder(std::string_view value) {
  // Looks at the form of the path only; whether the folder exists is not asked.
  return value.empty() || std::filesystem::path(value).is_absolute()
             ? ""
             : "expected an absolute folder path, or nothing for the default";
}

// The fields of a row follow the member order of Setting. Each default passes its own row's check,
// and the default of a new row should too.
const std::vector<Setting>& plainSettings() {
  static const std::vector<Setting> list = {
      {"window", "scale", "BORVIK_SCALE", "auto",
       "the window's scale of 320 x 240, 1 to 16, or auto: the largest that fits the screen", checkScale},
      {"window", "fullscreen", "BORVIK_FULLSCREEN", "0", "1 starts in fullscreen", checkFlag},
      {"window", "scaling", "BORVIK_SCALING", "sharp",
       "sharp: 4:3 with sharp edges, letterboxed; integer: the largest whole multiple, square pixels", checkScaling},
      {"window", "pause_on_focus_loss", "BORVIK_PAUSE_ON_FOCUS_LOSS", "1",
       "1 stops virtual time and the sound while the window has not the keyboard's focus", checkFlag},
      {"window", "messages", "BORVIK_MESSAGES", "1",
       "1 shows short messages over the picture (screenshot saved, state saved, volume, paused...) for two seconds",
       checkFlag},
      {"window", "remember", "BORVIK_REMEMBER_WINDOW", "1",
       "1 starts the window with the size and fullscreen state of the last run's end", checkFlag},
      {"sound", "speaker", "BORVIK_SPEAKER", "1", "0: no sound at all", checkFlag},
      {"sound", "volume", "BORVIK_VOLUME", "50", "the speaker's volume, 0 to 100 (50: the moderate level)",
       checkVolume},
      {"folders", "data", "BORVIK_DATA", "", "the game's files (empty: the installed set)", checkFolder},
      {"folders", "mods", "BORVIK_MODS", "",
       "a mod folder: each of its files replaces the set's file of the same name (empty: none)", checkFolder},
      {"folders", "screenshots", "BORVIK_SCREENSHOTS", "",
       "where screenshots go (empty: $XDG_PICTURES_DIR/borvik2, else $XDG_DATA_HOME/borvik2/screenshots)", checkFolder},
      {"folders", "recordings", "BORVIK_RECORDINGS", "",
       "where --record NAME writes a NAME without a folder (empty: $XDG_DATA_HOME/borvik2/recordings)", checkFolder},
  };
  return list;
}

// Both names must match exactly. The pointer leads into the static table, so it can be kept.
const Setting* find(std::string_view section, std::string_view key) {
  for (const Setting& s : plainSettings())
    if (section == s.section && key == s.key) return &s;
  return nullptr;
}

// The machine's keys must come first: targetNames and applyBindings take kMachineTargets as the
// border between them and the window's actions.
const std::vector<Target>& targets() {
  static const std::vector<Target> list = [] {
    std::vector<Target> all(std::begin(kMachineKeys), std::end(kMachineKeys));
    all.insert(all.end(), std::begin(kWindowActions), std::end(kWindowActions));
    return all;
  }();
  return list;
}

std::string targetNames(bool machineOnly) {
  std::string out;
  for (size_t t = 0; t < (machineOnly ? size_t(kMachineTargets) : targets().size()); ++t)
    out += (t ? " " : "") + std::string(targets()[t].name);
  return out;
}

int targetOf(std::string_view name) {
  const auto& list = targets();
  for (size_t i = 0; i < list.size(); ++i)
    if (name == list[i].name) return int(i);
  return -1;
}

int keyCodeOf(std::string_view name) { return codeOf(keyNames(), name); }
const char* keyNameOf(int code) { return nameOf(keyNames(), code); }
int buttonOf(std::string_view name) { return codeOf(buttonNames(), name); }
const char* buttonNameOf(int button) { return nameOf(buttonNames(), button); }

// Codes keep the order of the names, and a repeated name counts once: "enter, kpenter, enter"
// gives 40 and 88. Blank text gives an empty list, which unbinds a target. One comma at the end is
// accepted, while an empty name before or between commas is an error. On an error the list holds
// the names read so far, so the caller must not use it.
std::string parseNames(std::string_view value, bool pad, std::vector<int>& codes) {
  codes.clear();
  value = trimmed(value);
  while (!value.empty()) {
    const size_t comma = value.find(',');
    const std::string_view name = trimmed(value.substr(0, comma));
    const int code = pad ? buttonOf(name) : keyCodeOf(name);
    if (code < 0)
      return std::string("expected ") + (pad ? "pad button" : "key") + " names separated by commas, not '" +
             std::string(name) + "'";
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    // Needed to end the loop: npos + 1 wraps to 0, and removing nothing would read the last name
    // again without end.
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return "";
}

// The reverse of parseNames, which trims the space written after the comma. The codes must come
// from the table that pad selects, as nameOf has no text for others.
std::string formatNames(const std::vector<int>& codes, bool pad) {
  std::string out;
  for (const int code : codes) {
    if (!out.empty()) out += ", ";
    out += pad ? buttonNameOf(code) : keyNameOf(code);
  }
  return out;
}

Bindings defaultBindings(bool pad) {
  Bindings b;
  for (const Target& t : targets()) {
    b.codes.emplace_back();
    // The returned message is not looked at, so the names in the target tables must be ones that
    // keyNames and buttonNames hold.
    parseNames(pad ? t.buttons : t.keys, pad, b.codes.back());
  }
  return b;
}

// The bindings must already hold a list for every target, as defaultBindings makes them.
// "space=f12" replaces the whole list of space, "space=" empties it, and of two entries for one
// target the later wins. Entries before a bad one have already been applied when the message is
// returned, so the caller must then drop the bindings.
std::string applyBindings(std::string_view value, bool pad, Bindings& bindings) {
  while (!value.empty()) {
    const size_t semicolon = value.find(';');
    const std::string_view entry = value.substr(0, semicolon);
    const size_t eq = entry.find('=');
    // An entry without an equals sign takes the same -1 as an unknown target, and so the same
    // message. This also refuses an empty entry, as between two semicolons.
    const int target = eq == std::string_view::npos ? -1 : targetOf(trimmed(entry.substr(0, eq)));
    if (target < 0)
      return "expected target=names;... with a target of " + targetNames(pad) + " at '" + std::string(entry) + "'";
    // The pad reaches the machine's keys only, so a window action is refused here although
    // targetOf knows it.
    if (pad && target >= kMachineTargets) return "expected a key of the machine, not '" + std::string(entry) + "'";
    const std::string why = parseNames(entry.substr(eq + 1), pad, bindings.codes[size_t(target)]);
    if (!why.empty()) return why;
    if (semicolon == std::string_view::npos) break;
    value.remove_prefix(semicolon + 1);
  }
  return "";
}

std::string formatBindings(const Bindings& bindings, bool pad) {
  const Bindings defaults = defaultBindings(pad);
  std::string out;
  for (size_t t = 0; t < bindings.codes.size(); ++t) {
    // Lists are compared in order, so the same keys in another order count as a change. A target
    // whose default keys were taken away is written as "name=", which applyBindings reads back as
    // an empty list.
    if (bindings.codes[t] == defaults.codes[t]) continue;
    if (!out.empty()) out += ';';
    out += std::string(targets()[t].name) + "=";
    for (size_t i = 0; i < bindings.codes[t].size(); ++i)
      out += (i ? "," : "") + std::string(pad ? buttonNameOf(bindings.codes[t][i]) : keyNameOf(bindings.codes[t][i]));
  }
  return out;
}

// Looks at each pair of targets once, with b after a, and reports the first shared code. Two empty
// lists share nothing, so unbound targets do not clash.
std::string clash(const Bindings& bindings, bool pad) {
  const Bindings defaults = defaultBindings(pad);
  for (size_t a = 0; a < bindings.codes.size(); ++a)
    for (size_t b = a + 1; b < bindings.codes.size(); ++b)
      for (const int code : bindings.codes[a])
        if (std::find(bindings.codes[b].begin(), bindings.codes[b].end(), code) != bindings.codes[b].end()) {
          std::string why = std::string(pad ? buttonNameOf(code) : keyNameOf(code)) + " is bound to both " +
                            targets()[a].name + " and " + targets()[b].name;
          // One of them keeps its default: the key given to the other is taken until that one has another.
          for (const size_t kept : {a, b}) {
            const size_t other = kept == a ? b : a;
            // The hint is given when one target of the pair still has its default list and the
            // other has not. If space was given a key that screenshot has by default, it tells the
            // user to bind screenshot elsewhere too; when both were changed there is no such hint.
            if (bindings.codes[kept] == defaults.codes[kept] && bindings.codes[other] != defaults.codes[other])
              return why + " (" + targets()[kept].name + " has it by default: bind " + targets()[kept].name +
                     " to another key too)";
          }
          return why;
        }
  return "";
}

}  // namespace settings
