// SPDX-License-Identifier: GPL-2.0-or-later
// What the parts of the launcher share: its options, how a program is run, and how the launcher stops.
#pragma once

#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/parsers.h"

namespace launcher {

namespace fs = std::filesystem;

constexpr int kEscExitCode = 1;               // the intro's exit code after Esc: the game does not run
constexpr const char* kIntroEscLine = "By!";  // what the intro says as Esc ends it (its failures say otherwise)
constexpr int kUsageExitCode = 2;             // a bad option or setting, or nothing to run
constexpr int kSignalExitBase = 128;
constexpr int kTimeOutExitCode = 124;  // a headless run's time-out, and a replay's end where its session was ended

// What the options ask for.
struct Options {
  fs::path dataDir;  // empty: the default
  fs::path modDir;   // --mod: empty, the configuration's [folders] mods
  bool noIntro = false;
  fs::path record;
  fs::path replay;
  fs::path headless;
  fs::path video;
  fs::path load;            // --load: a state file
  std::string loadProgram;  // the program the state is of: intro or game
  std::vector<std::string> gameArgs;
  // What the settings in force ask of both programs' windows: NAME=value,
  // an empty value where the programs' own default holds.
  std::vector<std::pair<std::string, std::string>> window;
};

// Settings of a program's run: NAME=value; an empty value removes NAME.
using Environment = std::vector<std::pair<std::string, std::string>>;

// How a program ended.
struct Ending {
  int code = 0;         // its exit code, or 128 + the signal number
  bool killed = false;  // a signal ended it
};

// Set when a request to end the launcher came: then no further program starts.
extern volatile sig_atomic_t EndRequested;

// Passes SIGTERM and SIGHUP on to the running program; Ctrl-C in the terminal
// reaches the program itself while the launcher stays to report how it ended.
void passSignalsOn();

// Runs a program with its arguments and settings (on top of the launcher's
// own environment) and waits for it. With an output file, the program's
// standard output and error go there.
Ending runProgram(const fs::path& program, const std::vector<std::string>& args, const Environment& settings,
                  const fs::path& output = {});

// Work to undo whenever the launcher stops (a video's scratch folder).
void atStop(void (*cleanUp)());

// One line "borvik2: <message>" on standard error, the clean-ups, and the exit code.
[[noreturn]] void stop(const std::string& message, int exitCode = kUsageExitCode);

// One line "borvik2: warning: <message>" on standard error.
void warn(const std::string& message);

// FILE.intro or FILE.game: one program's part of a recording.
fs::path partOf(const fs::path& recording, std::string_view program);

// How the recorded session of a program's part of the replay ended, as the
// part's end line tells (nothing known without a replay, a part or the line).
session::parse::ScriptEnd recordedEnd(const Options& o, std::string_view program);

// Whether a program of a replay ended where its recorded session was ended
// from outside (the quit key, the window closed, a signal: the recording's
// end line): the replay, like the session, ends there, as asked (exit code 0).
bool endedAsRecorded(const Options& o, std::string_view program, const Ending& ending);

// The settings of one program's run from the options and the settings in force.
Environment settingsFor(const Options& o, std::string_view program);

// The folder the programs run in: the data folder, or with a mod folder
// (mods.cpp) a folder for the run where each mod file, checked by the reader
// of its kind, stands in place of the set's file of the same name. A mod file
// the game cannot use stops the launcher with one line naming it and why.
fs::path playFolder(const fs::path& data, const fs::path& mods);

// Renders the replay of every program that runs into the video o.video; the
// launcher's exit code (0 written, 1 failed).
int makeVideo(const Options& o, const fs::path& intro, const fs::path& game);

}  // namespace launcher
