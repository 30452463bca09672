// SPDX-License-Identifier: GPL-2.0-or-later
// The launcher's settings: the configuration file, the environment and the options, and the XDG folders.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "session/desktop_settings.h"

namespace launcher {

namespace fs = std::filesystem;

// A plain setting given on the command line: the option as the user wrote it.
struct OptionSetting {
  std::string section, key, value;
  std::string option;  // "--scale", "--fullscreen", ...
};

// The settings in force.
struct Config {
  std::vector<std::string> values;  // of settings::plainSettings(), in its order
  std::vector<bool> given;          // set by an option, the environment or the file (not the default)
  settings::Bindings keys, pad;
  fs::path file;  // the configuration file looked at (it may not exist)

  const std::string& value(const char* section, const char* key) const;
  bool isGiven(const char* section, const char* key) const;
};

// Reads the settings: each from its option, else its environment variable,
// else the file, else its default. The file is the given one (which must
// exist) or $XDG_CONFIG_HOME/borvik2/borvik2.conf (which may be absent). A
// bad value or file stops the launcher with one line naming where, exit code 2.
Config readConfig(const std::vector<OptionSetting>& options, const fs::path& givenFile);

// Every setting at its default, none given.
Config defaultConfig();

// Reads a configuration file's text into config; empty when it is sound,
// else "<line>: what is wrong" (the first fault of the file).
std::string configFileFault(Config& config, std::string_view text);

// The settings in force as a configuration file, a comment line before each setting.
std::string configText(const Config& config);

// The XDG base folders (the variable when it holds an absolute path, else the
// default under $HOME), and the pictures folder of user-dirs.dirs (empty when none).
fs::path configHome();
fs::path dataHome();
fs::path stateHome();
fs::path picturesDir();

// A small file of "key = value" lines (optionally in sections), read with
// inih: the values by key, nothing when the file cannot be read.
std::vector<std::pair<std::string, std::string>> readKeyValues(const fs::path& file);

}  // namespace launcher
