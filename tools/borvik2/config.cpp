// SPDX-License-Identifier: GPL-2.0-or-later
// The launcher's settings from option, environment, configuration file (read with inih) and default.
#include "tools/borvik2/config.h"

#include <ini.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/file_io.h"
#include "session/parsers.h"
#include "tools/borvik2/launcher.h"
#include "tools/support/system.h"

namespace launcher {
namespace {

using session::parse::shown;  // a value as it may stand in a one-line message

// The order of this list is the index into Config::values and Config::given, so both must hold one
// entry for each setting here.
const std::vector<settings::Setting>& plain() { return settings::plainSettings(); }

// Section and key must both match, as a key alone need not be unique. A pair that is not in the
// list ends in stop, so callers use the index without a test.
size_t indexOf(const char* section, const char* key) {
  for (size_t i = 0; i < plain().size(); ++i)
    if (std::strcmp(plain()[i].section, section) == 0 && std::strcmp(plain()[i].key, key) == 0) return i;
  stop(std::string("no setting ") + section + "." + key);
}

// A base folder: the system's own (Windows' Known Folders), else the XDG one.
fs::path xdgHome(support::UserFolder folder, const char* variable, const char* underHome) {
  if (auto known = support::knownFolder(folder)) return *known;
  const char* value = std::getenv(variable);
  // Only an absolute path counts. With XDG_CONFIG_HOME=conf the variable is passed over and the
  // folder under HOME is used.
  if (value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  // With HOME unset or empty the folder falls under the root, as in "/.config".
  return fs::path(home && *home ? home : "/") / underHome;
}

// --- The file ---------------------------------------------------------------------------

// What the file reader keeps while inih walks the file: the text and where
// it is in it, the line it is on (inih asks for one line a call), where each
// setting was set, and the first fault.
struct FileReading {
  platform::fileio::TextLines lines{{}};
  int line = 0;
  Config* config = nullptr;
  std::map<std::string, int> setOnLine;  // "section.key" -> line
  // Index 0 is [keys] and index 1 is [pad]. A line of 0 means that the file does not bind that
  // target.
  std::vector<int> bindingLine[2];       // the line of each target's binding in [keys] and [pad]
  int faultLine = 0;
  std::string fault;
};

// One whole line a call, however long (a longer one than inih takes is cut
// and reported), so that the calls count the lines.
char* readLine(char* str, int num, void* stream) {
  auto& reading = *static_cast<FileReading*>(stream);
  if (!reading.lines.next()) return nullptr;
  std::string_view line = reading.lines.line();
  reading.line = reading.lines.number();
  // num is the size of inih's buffer. With num = 200, a line of 198 characters passes whole, while
  // one of 199 is cut to 198 and reported. The cut part is not handed out later, so one call still
  // stands for one line.
  if (line.size() >= size_t(num - 1)) {
    if (!reading.fault.size()) {
      reading.faultLine = reading.line;
      reading.fault = "line longer than " + std::to_string(num - 2) + " characters";
    }
    line = line.substr(0, size_t(num - 2));
  }
  // A NUL byte ends the line for inih, as it would have in a C string.
  std::memcpy(str, line.data(), line.size());
  str[line.size()] = '\0';
  return str;
}

// Returning 0 marks the line as faulty for inih, which keeps the number of the first such line as
// its result. The text of the fault is kept here, and a later fault does not replace the first.
int onFileSetting(void* user, const char* section, const char* key, const char* value) {
  auto& reading = *static_cast<FileReading*>(user);
  auto fail = [&](const std::string& message) {
    if (reading.fault.empty()) {
      reading.faultLine = reading.line;
      reading.fault = message;
    }
    return 0;
  };
  const std::string where = std::string(section) + "." + key;
  if (auto [at, fresh] = reading.setOnLine.emplace(where, reading.line); !fresh)
    return fail(std::string(key) + " is set twice in [" + section + "] (first on line " + std::to_string(at->second) +
                ")");
  const std::string given = std::string(key) + " = " + shown(value) + ": ";
  const bool keys = std::strcmp(section, "keys") == 0, pad = std::strcmp(section, "pad") == 0;
  if (keys || pad) {
    const int target = settings::targetOf(key);
    // Targets below kMachineTargets are keys of the machine and may be bound in both sections.
    // Those from there on can be bound in [keys] only.
    if (target < 0 || (pad && target >= settings::kMachineTargets))
      return fail("unknown " + std::string(pad ? "pad binding" : "key binding") + " '" + shown(key) + "' in [" +
                  section + "]");
    Config& config = *reading.config;
    const std::string why = settings::parseNames(value, pad, (pad ? config.pad : config.keys).codes[size_t(target)]);
    if (!why.empty()) return fail(given + why);
    reading.bindingLine[pad][size_t(target)] = reading.line;
    return 1;
  }
  const settings::Setting* s = settings::find(section, key);
  if (!s) {
    bool knownSection = false;
    for (const char* name : settings::kSections) knownSection |= std::strcmp(section, name) == 0;
    // This test comes before the one for an unknown section, so that a key above the first header
    // is not reported as being in section "[]".
    if (!*section) return fail("expected a [section] line before '" + shown(key) + "'");
    if (!knownSection) return fail("unknown section [" + shown(section) + "]");
    return fail("unknown setting '" + shown(key) + "' in [" + section + "]");
  }
  const std::string why = s->check(value);
  if (!why.empty()) return fail(given + why);
  const size_t i = indexOf(s->section, s->key);
  reading.config->values[i] = value;
  // The mark is set even when the value equals the default, so isGiven tells that someone chose
  // it.
  reading.config->given[i] = true;
  return 1;
}

void readFile(Config& config, bool mustExist) {
  std::string text, why;
  if (!platform::fileio::readFile(config.file.string(), platform::fileio::kConfigMaxBytes, text, why)) {
    // Only a missing file at the default place is passed over. A file named by the caller must
    // exist, and another read error stops the launcher in both cases.
    if (why == "not found" && !mustExist) return;
    stop("cannot read " + config.file.string() + ": " + why);
  }
  why = configFileFault(config, text);
  if (!why.empty()) stop(config.file.string() + ":" + why);
}

}  // namespace

// Returns an empty string, or the line number and the reason, to which readFile adds the file's
// name. The settings go straight into config as they are read, so after a fault it may already
// hold part of the file.
std::string configFileFault(Config& config, std::string_view text) {
  FileReading reading;
  reading.lines = platform::fileio::TextLines(text);
  reading.config = &config;
  reading.bindingLine[0].assign(settings::targets().size(), 0);
  reading.bindingLine[1].assign(settings::targets().size(), 0);
  const int result = ini_parse_stream(readLine, &reading, onFileSetting, &reading);
  if (result < 0) return "0: cannot be read";
  if (result > 0 && (reading.fault.empty() || reading.faultLine > result))
    return std::to_string(result) + ": expected [section] or key = value";
  // This does not look at result, because a line that was too long is noted by readLine alone and
  // may leave result at 0.
  if (!reading.fault.empty()) return std::to_string(reading.faultLine) + ": " + reading.fault;
  // A host key bound twice is told at the later of its two lines.
  for (const bool pad : {false, true}) {
    const settings::Bindings& b = pad ? config.pad : config.keys;
    // Clashes are looked for once the whole file is read. Two keys that swap their bindings would
    // clash after the first of the two lines, though not after the second.
    const std::string why = settings::clash(b, pad);
    if (why.empty()) continue;
    int line = 0;
    for (const int l : reading.bindingLine[pad]) line = std::max(line, l);
    return std::to_string(line) + ": " + why;
  }
  return {};
}

const std::string& Config::value(const char* section, const char* key) const { return values[indexOf(section, key)]; }

bool Config::isGiven(const char* section, const char* key) const { return given[indexOf(section, key)]; }

fs::path configHome() { return xdgHome(support::UserFolder::kConfig, "XDG_CONFIG_HOME", ".config"); }
fs::path dataHome() { return xdgHome(support::UserFolder::kData, "XDG_DATA_HOME", ".local/share"); }
fs::path stateHome() { return xdgHome(support::UserFolder::kState, "XDG_STATE_HOME", ".local/state"); }

// XDG_PICTURES_DIR="$HOME/Pictures" in user-dirs.dirs: an absolute path or one
// under $HOME, in double quotes; the environment's own XDG_PICTURES_DIR first.
fs::path picturesDir() {
  if (auto known = support::knownFolder(support::UserFolder::kPictures)) return *known;
  if (const char* value = std::getenv("XDG_PICTURES_DIR"); value && value[0] == '/') return value;
  std::string text, why;
  platform::fileio::readFile((configHome() / "user-dirs.dirs").string(), platform::fileio::kSmallTextMaxBytes, text,
                             why);
  for (platform::fileio::TextLines lines(text); lines.next();) {
    constexpr std::string_view kName = "XDG_PICTURES_DIR=\"";
    const std::string_view line = lines.line();
    // The name must start the line, so a line commented out with "#" or indented is passed over.
    if (line.substr(0, kName.size()) != kName) continue;
    const size_t end = line.find('"', kName.size());
    if (end == std::string_view::npos) continue;
    std::string path(line.substr(kName.size(), end - kName.size()));
    // The 5 is the length of "$HOME": with HOME=/home/me, "$HOME/Pictures" becomes
    // "/home/me/Pictures". Without HOME the line cannot be resolved and the search goes on.
    if (path.rfind("$HOME", 0) == 0) {
      const char* home = std::getenv("HOME");
      if (!home || !*home) continue;
      path = home + path.substr(5);
    }
    if (path.empty() || path[0] != '/') continue;
    // A pictures folder that is the home folder itself means "none" to the XDG tools.
    const char* home = std::getenv("HOME");
    if (home && fs::path(path).lexically_normal() == fs::path(home).lexically_normal()) return {};
    // The first line that gives an absolute path decides, and later ones are not read.
    return path;
  }
  return {};
}

// Gives the lowest layer, which readConfig writes over. The values are added in the order of
// plain(), as indexOf needs.
Config defaultConfig() {
  Config config;
  for (const settings::Setting& s : plain()) config.values.emplace_back(s.defaultValue);
  config.given.assign(plain().size(), false);
  config.keys = settings::defaultBindings(false);
  config.pad = settings::defaultBindings(true);
  return config;
}

// The layers are applied from weakest to strongest, each writing over the one before: defaults,
// file, environment, options. A setting given in all three places ends with the option's value,
// but a bad value in a weaker layer still stops the launcher.
Config readConfig(const std::vector<OptionSetting>& options, const fs::path& givenFile) {
  Config config = defaultConfig();

  config.file = givenFile.empty() ? configHome() / "borvik2" / "borvik2.conf" : givenFile;
  readFile(config, !givenFile.empty());

  for (size_t i = 0; i < plain().size(); ++i) {
    const char* value = std::getenv(plain()[i].env);
    // Only an unset variable is skipped. One that is set but empty counts as a value and goes
    // through the check.
    if (!value) continue;
    const std::string why = plain()[i].check(value);
    if (!why.empty()) stop(std::string(plain()[i].env) + "=" + shown(value) + ": " + why);
    config.values[i] = value;
    config.given[i] = true;
  }
  for (const bool pad : {false, true}) {
    const char* name = pad ? settings::kPadEnv : settings::kKeysEnv;
    const char* value = std::getenv(name);
    if (!value) continue;
    settings::Bindings& b = pad ? config.pad : config.keys;
    // The variable is applied to the bindings as the file left them, so the clash test must run
    // again on the two together.
    std::string why = settings::applyBindings(value, pad, b);
    if (why.empty()) why = settings::clash(b, pad);
    if (!why.empty()) stop(std::string(name) + "=" + shown(value) + ": " + why);
  }

  for (const OptionSetting& o : options) {
    // The section and key of an option must name a plain setting, because s is used without a test
    // for null.
    const settings::Setting* s = settings::find(o.section, o.key);
    const std::string why = s->check(o.value);
    if (!why.empty()) stop(o.option + " " + shown(o.value) + ": " + why);
    const size_t i = indexOf(s->section, s->key);
    config.values[i] = o.value;
    config.given[i] = true;
  }
  return config;
}

// Writes the values config holds now, not the defaults, in the form that configFileFault reads.
// The comment above each value names its environment variable and its default.
std::string configText(const Config& config) {
  std::string out =
      "# Settings of borvik2, read from $XDG_CONFIG_HOME/borvik2/borvik2.conf (or the file of --config).\n"
      "# Each one is taken from borvik2's option, else its environment variable, else this file, else its default.\n";
  const char* section = "";
  for (size_t i = 0; i < plain().size(); ++i) {
    const settings::Setting& s = plain()[i];
    // A header is written when the section changes, and the empty start value makes the first
    // setting open one. The settings of one section must therefore stand together in plain(), or
    // its header would come twice.
    if (std::strcmp(section, s.section) != 0) {
      section = s.section;
      out += std::string("\n[") + section + "]\n";
    }
    out += std::string("# ") + s.about + " (" + s.env + "; default " + (*s.defaultValue ? s.defaultValue : "empty") +
           ")\n";
    out += std::string(s.key) + " = " + config.values[i] + "\n";
  }
  for (const bool pad : {false, true}) {
    out += pad ? "\n[pad]\n# Game controller buttons for each key of the machine (" + std::string(settings::kPadEnv) +
                     " as up=dpup;enter=b,start).\n"
               : "\n[keys]\n# Host keys for each key of the machine and each action of the window (" +
                     std::string(settings::kKeysEnv) + " as space=s;quit=f10,q).\n";
    const settings::Bindings& b = pad ? config.pad : config.keys;
    for (size_t t = 0; t < settings::targets().size(); ++t) {
      const settings::Target& target = settings::targets()[t];
      // The loop can end here, rather than skip, because the machine's keys come first in
      // targets().
      if (pad && int(t) >= settings::kMachineTargets) break;
      const char* fallback = pad ? target.buttons : target.keys;
      out += std::string("# ") + target.about + " (default " + (*fallback ? fallback : "none") + ")\n";
      out += std::string(target.name) + " = " + settings::formatNames(b.codes[t], pad) + "\n";
    }
  }
  return out;
}

// A file that cannot be read gives an empty list, so the caller cannot tell it from an empty file.
// Sections are ignored, and a key that occurs twice is kept twice, in file order.
std::vector<std::pair<std::string, std::string>> readKeyValues(const fs::path& file) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string text, why;
  if (!platform::fileio::readFile(file.string(), platform::fileio::kSmallTextMaxBytes, text, why)) return out;
  ini_parse_string(
      text.c_str(),
      [](void* user, const char*, const char* key, const char* value) {
        // The strings belong to inih and last only for this call, so the pair keeps its own
        // copies.
        static_cast<std::vector<std::pair<std::string, std::string>>*>(user)->emplace_back(key, value);
        return 1;
      },
      &out);
  return out;
}

}  // namespace launcher
