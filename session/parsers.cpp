// SPDX-License-Identifier: GPL-2.0-or-later
// Parsers of the settings (BORVIK_* environment variables) and of input scripts.
#include "session/parsers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cpu_paths.h"
#include "platform/file_io.h"
#include "session/desktop_settings.h"
#include "session/recording.h"

// Reads the program's settings from environment variables and the key events, ending and start
// time from input scripts. settingsFromEnvironment splits the environment into pairs, and
// settings() passes each value it knows to a small converter or to a check of the settings
// library. inputScript works line by line and carries the time of the previous event forward. Bad
// settings and bad script lines throw Error, with the variable's name or the file and line in
// front, so a caller gets a complete result or none; scriptEnd instead returns an end that is not
// marked known.
extern char** environ;

namespace session::parse {

using namespace platform;
namespace {

// The longest number the parsers take: far beyond any run, far below overflow.
constexpr uint64_t kMaxNumber = 4000000000ull;

// Empty text is no number, and signs, spaces and points fail as well, so the callers need no tests
// for them.
bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A whole decimal number of at most ten digits, or false.
bool number(std::string_view s, uint64_t& value) {
  // Ten digits are at most 9999999999, which 64 bits hold, so the sum below cannot overflow before
  // it is compared with kMaxNumber. That limit is also below 2^32, which lets callers narrow the
  // result to uint32_t. Leading zeros count as digits: eleven characters fail whatever their
  // value.
  if (!isDigits(s) || s.size() > 10) return false;
  value = 0;
  for (char c : s) value = value * 10 + uint64_t(c - '0');
  return value <= kMaxNumber;
}

}  // namespace

// Makes control characters visible, so that a line end in a value appears as \x0A and does not
// break the message. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
std::string shown(std::string_view value) {
  std::string out;
  for (char c : value) {
    // Without the cast, a byte from 0x80 up would be negative where char is signed and would be
    // escaped as a control character.
    if (uint8_t(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(uint8_t(c)));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Being noreturn, it lets callers go on as if the value were good, and lets flagSetting end
// without a return.
[[noreturn]] void settingError(const std::string& name, std::string_view value, const std::string& expected) {
  throw Error{name + "=" + shown(value) + ": " + expected};
}

// Both bounds are inclusive. v is compared only once number has filled it.
uint64_t numberSetting(const std::string& name, std::string_view value, uint64_t low, uint64_t high,
                       const std::string& expected) {
  uint64_t v;
  if (!number(value, v) || v < low || v > high) settingError(name, value, expected);
  return v;
}

bool flagSetting(const std::string& name, std::string_view value) {
  if (value == "0") return false;
  if (value == "1") return true;
  settingError(name, value, "expected 0 or 1");
}

// HH:MM:SS or HH:MM:SS.mmm, as milliseconds since midnight.
uint32_t timeOfDay(const std::string& name, std::string_view value) {
  const char* expected = "expected a time of day HH:MM:SS or HH:MM:SS.mmm";
  // The length is tested first, so that the fixed positions read below exist: 8 characters without
  // milliseconds, 12 with them.
  if (value.size() != 8 && value.size() != 12) settingError(name, value, expected);
  if (value[2] != ':' || value[5] != ':' || (value.size() == 12 && value[8] != '.'))
    settingError(name, value, expected);
  uint64_t h, m, s, ms = 0;
  if (!number(value.substr(0, 2), h) || !number(value.substr(3, 2), m) || !number(value.substr(6, 2), s) ||
      (value.size() == 12 && !number(value.substr(9, 3), ms)) || h > 23 || m > 59 || s > 59)
    settingError(name, value, expected);
  // 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004. The largest result,
  // 23:59:59.999, is 86399999.
  return uint32_t(((h * 60 + m) * 60 + s) * 1000 + ms);
}

// A value the settings library checks: its "expected ..." when it is bad.
void checked(const std::string& name, std::string_view value, std::string (*check)(std::string_view)) {
  const std::string why = check(value);
  if (!why.empty()) settingError(name, value, why);
}

// <width>x<height> in pixels, each within what a window can be.
void windowSize(const std::string& name, std::string_view value, Settings& s) {
  // Must come before the split: it ensures that there is an x and that both sides are numbers
  // small enough for stoi.
  checked(name, value, settings::checkWindowSize);
  const size_t x = value.find('x');
  s.windowWidth = std::stoi(std::string(value.substr(0, x)));
  s.windowHeight = std::stoi(std::string(value.substr(x + 1)));
}

// Keeps the order and the repeats of the list: "100,250" gives 100, then 250 from position 4. An
// empty item is an error, so empty text and a comma at the end both throw, and so do spaces around
// a number.
std::vector<uint32_t> msList(const std::string& name, std::string_view value) {
  std::vector<uint32_t> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    const std::string_view item = value.substr(start, comma == std::string_view::npos ? value.npos : comma - start);
    uint64_t v;
    if (!number(item, v)) settingError(name, value, "expected comma-separated virtual milliseconds");
    out.push_back(uint32_t(v));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

}  // namespace

// A name given twice takes its later value, and a BORVIK_ name without a branch here is passed
// over without an error.
Settings settings(const std::vector<std::pair<std::string, std::string>>& environment) {
  Settings s;
  for (const auto& [name, value] : environment) {
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    if (name.rfind("BORVIK_", 0) != 0) continue;
    if (name == "BORVIK_HOST") {
      if (value != "sdl" && value != "headless") settingError(name, value, "expected sdl or headless");
      s.host = value;
    } else if (name == "BORVIK_INPUT") {
      s.inputScript = value;
    } else if (name == "BORVIK_RECORD") {
      s.recordScript = value;
    } else if (name == "BORVIK_OUT") {
      s.outDir = value;
    } else if (name == "BORVIK_SHOT_AT") {
      s.shotAtMs = msList(name, value);
    } else if (name == "BORVIK_TIMEOUT_MS") {
      s.timeoutMs = uint32_t(
          numberSetting(name, value, 1, kMaxNumber, "expected a positive whole number of milliseconds"));
      // Records that the variable was given, which the number alone cannot tell.
      s.timeoutGiven = true;
    } else if (name == "BORVIK_VGA") {
      s.vga = flagSetting(name, value);
    } else if (name == "BORVIK_MODE13") {
      s.mode13 = flagSetting(name, value);
    } else if (name == "BORVIK_XMS_KB") {
      s.xmsKb = uint32_t(
          numberSetting(name, value, 0, kXmsMaxKb, "expected kilobytes from 0 to " + std::to_string(kXmsMaxKb)));
    } else if (name == "BORVIK_HEAP") {
      s.heapBytes = uint32_t(
          numberSetting(name, value, 0, kHeapMaxBytes, "expected bytes from 0 to " + std::to_string(kHeapMaxBytes)));
    } else if (name == "BORVIK_TIME") {
      s.startMsOfDay = timeOfDay(name, value);
      s.startTimeGiven = true;
    } else if (name == "BORVIK_SCALE") {
      checked(name, value, settings::checkScale);
      // 0 stands for auto and cannot be mistaken for a scale, since checkScale takes numbers from
      // 1.
      s.scale = value == "auto" ? 0 : std::stoi(value);
    } else if (name == "BORVIK_FULLSCREEN") {
      s.fullscreen = flagSetting(name, value);
    } else if (name == "BORVIK_SCALING") {
      checked(name, value, settings::checkScaling);
      s.integerScaling = value == "integer";
    } else if (name == "BORVIK_PAUSE_ON_FOCUS_LOSS") {
      s.pauseOnFocusLoss = flagSetting(name, value);
    } else if (name == "BORVIK_MESSAGES") {
      s.messages = flagSetting(name, value);
    } else if (name == "BORVIK_WINDOW_SIZE") {
      windowSize(name, value, s);
    } else if (name == "BORVIK_NO_SOUND_SAID") {
      s.noSoundSaid = flagSetting(name, value);
    } else if (name == "BORVIK_SPEAKER") {
      s.speaker = flagSetting(name, value);
    } else if (name == "BORVIK_VOLUME") {
      checked(name, value, settings::checkVolume);
      s.volume = std::stoi(value);
    } else if (name == settings::kKeysEnv || name == settings::kPadEnv) {
      const bool pad = name == settings::kPadEnv;
      settings::Bindings bindings = settings::defaultBindings(pad);
      std::string why = settings::applyBindings(value, pad, bindings);
      // Clashes are looked for after the last entry, so keys can be swapped between targets in one
      // value. Because the bindings started from the defaults, a key that collides with an
      // untouched target is found too.
      if (why.empty()) why = settings::clash(bindings, pad);
      if (!why.empty()) settingError(name, value, why);
      (pad ? s.padBindings : s.keyBindings) = bindings.codes;
    } else if (name == "BORVIK_SCREENSHOTS") {
      checked(name, value, settings::checkFolder);
      s.screenshotDir = value;
    } else if (name == "BORVIK_WINDOW_REPORT") {
      s.windowReport = value;
    } else if (name == "BORVIK_AUDIO_LOG") {
      s.audioLog = value;
    } else if (name == "BORVIK_LOAD") {
      s.loadState = value;
    } else if (name == "BORVIK_STATES") {
      s.stateDir = value;
    } else if (name == cpu::kEnv) {
      // The value is only checked here and goes into no field of Settings.
      if (!cpu::parse(value)) settingError(name, value, std::string("expected ") + cpu::choices());
    }
  }
  // Empty means that the variable was not given: bindings read from a value have a list for every
  // target, even where that list is empty.
  if (s.keyBindings.empty()) s.keyBindings = settings::defaultBindings(false).codes;
  if (s.padBindings.empty()) s.padBindings = settings::defaultBindings(true).codes;
  return s;
}

Settings settingsFromEnvironment() {
  std::vector<std::pair<std::string, std::string>> environment;
  // The array ends with a null pointer, and environ itself may be null.
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // The split is at the first equals sign, so a value may hold more of them:
    // "BORVIK_KEYS=space=f12" gives the value "space=f12".
    environment.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return settings(environment);
}

// One event a line: "<time> <key>" or "<time> hold <key> <ms>"; <time> is
// absolute milliseconds or +<ms> after the previous event. "#" at the start of
// a field begins a comment, except in the key field, where "#" is the key.
std::vector<ScriptKey> inputScript(std::string_view text, std::string_view fileName) {
  std::vector<ScriptKey> out;
  uint64_t previous = 0;
  // An editor's byte-order mark before the first line is not part of it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  for (platform::fileio::TextLines lines(text); lines.next();) {
    const std::string_view line = lines.line();
    const int lineNumber = lines.number();
    // The fields are views into the script's text; what outlives the line, the key's name, is
    // copied into a string below.
    std::vector<std::string_view> fields;
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i == line.size()) break;
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
      fields.push_back(line.substr(i, j - i));
      i = j;
    }
    // Throws on every call, and the code after each call relies on that: t, for one, is set only
    // if number succeeded.
    auto fail = [&](const std::string& what) -> void {
      throw Error{shown(fileName) + ":" + std::to_string(lineNumber) + ": " + what};
    };
    // Comments: a field starting with "#" where no key is expected.
    const bool hold = fields.size() > 1 && fields[1] == "hold";
    // "500 hold a 200" has its key in field 2, "500 a" in field 1. This is settled before comments
    // are cut, because the cut must spare the key: in "500 #" the mark is the key, in "500 a #
    // note" it starts a comment.
    const size_t keyField = hold ? 2 : 1;
    for (size_t f = 0; f < fields.size(); ++f) {
      if (f != keyField && fields[f][0] == '#') {
        fields.resize(f);
        break;
      }
    }
    if (fields.empty()) continue;

    ScriptKey k;
    std::string_view time = fields[0];
    const bool relative = time[0] == '+';
    if (relative) time.remove_prefix(1);
    uint64_t t;
    if (!number(time, t)) fail("expected a time in milliseconds or +<ms>, got '" + shown(fields[0]) + "'");
    // After an event at 1000, "+250" means 1250. Both parts are at most kMaxNumber, so the sum
    // cannot overflow 64 bits before the next test.
    k.atMs = relative ? previous + t : t;
    if (k.atMs > kMaxNumber) fail("time beyond " + std::to_string(kMaxNumber) + " ms");
    // An equal time is allowed, so two events can share a millisecond.
    if (k.atMs < previous) fail("time " + std::to_string(k.atMs) + " goes back before the previous event");
    if (fields.size() <= keyField) fail(hold ? "expected: <time> hold <key> <ms>" : "expected a key after the time");
    k.key = std::string(fields[keyField]);
    host::PhysicalKey key;
    bool shift, ctrl;
    // Called to refuse unknown names now, with the line at hand; the key and modifiers it finds
    // are not kept.
    if (!machine::keyOfName(k.key, key, shift, ctrl)) fail("unknown key '" + shown(k.key) + "'");
    if (hold) {
      k.hold = true;
      if (fields.size() < 4 || !number(fields[3], k.holdMs)) fail("expected the milliseconds to hold after the key");
      if (fields.size() > 4) fail("unexpected '" + shown(fields[4]) + "' after the hold time");
    } else if (fields.size() > 2) {
      fail("unexpected '" + shown(fields[2]) + "' after the key");
    }
    // This is the time of the press. A hold's length is not added, so a following "+<ms>" counts
    // from the start of the hold.
    previous = k.atMs;
    out.push_back(std::move(k));
  }
  return out;
}

// Reads a last line such as "# end 5000 exit 3", which gives the time 5000 and the exit code 3. A
// script without such a line is not an error: the result is returned as it was constructed.
ScriptEnd scriptEnd(std::string_view text) {
  ScriptEnd end;
  // The last line that is not empty.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  // The line ends at the back are already gone, so the last one left stands just before the last
  // line; with none, the text is a single line.
  const size_t lineStart = text.find_last_of('\n');
  const std::string_view line = text.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1);
  std::vector<std::string_view> fields;
  for (size_t i = 0; i < line.size();) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) fields.push_back(line.substr(i, j - i));
    i = j;
  }
  uint64_t ms = 0, code = 0;
  if (fields.size() < 4 || fields[0] != "#" || fields[1] != "end" || !number(fields[2], ms)) return end;
  const std::string_view how = fields[3];
  // Nothing to store: quit and close take no further field, and the branch keeps them from the
  // return below.
  if ((how == "quit" || how == "close") && fields.size() == 4) {
  } else if (how == "exit" && fields.size() == 5 && number(fields[4], code) && code <= 255) {
    end.exitCode = int(code);
  } else if (how == "signal" && fields.size() == 5) {
    end.signal = std::string(fields[4]);
  } else {
    return end;
  }
  // Set after the whole line has been accepted, so known vouches for the other fields.
  end.known = true;
  end.atMs = ms;
  end.how = std::string(how);
  return end;
}

// The first fitting comment decides. With none the result is false and msOfDay stays as the caller
// had it.
bool scriptTimeOfDay(std::string_view text, std::string_view fileName, uint32_t& msOfDay) {
  const std::string_view prefix = recording::kTimeOfDayComment;
  for (platform::fileio::TextLines lines(text); lines.next();) {
    std::string_view line = lines.line();
    if (line.substr(0, prefix.size()) != prefix) continue;
    line.remove_prefix(prefix.size());
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (line.empty() || line[0] != ' ') continue;  // another comment that begins so
    try {
      // One space is dropped. A second one would make the text too long for timeOfDay and so be an
      // error.
      msOfDay = timeOfDay("time of day", line.substr(1));
    } catch (const Error&) {
      // The error from timeOfDay is worded for a setting, so it is replaced by one that names the
      // file and line.
      throw Error{shown(fileName) + ":" + std::to_string(lines.number()) +
                  ": expected a time of day HH:MM:SS or HH:MM:SS.mmm after '" + std::string(prefix) + "'"};
    }
    return true;
  }
  return false;
}

}  // namespace session::parse
