// SPDX-License-Identifier: GPL-2.0-or-later
// The launcher: which programs it runs, where and with what, and the exit code it gives back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "session/desktop_settings.h"
#include "state_text.h"
#include "tests/intro/intro_fixtures.h"

namespace introtest {
namespace {

using headless::Env;
using headless::readText;
using headless::readTrace;
using headless::scratch;
using headless::writeText;

// Every target's name, in the table's order, as the binding error lists them.
std::string everyTarget() {
  std::string names;
  for (const settings::Target& t : settings::kMachineKeys) names += std::string(names.empty() ? "" : " ") + t.name;
  for (const settings::Target& t : settings::kWindowActions) names += std::string(" ") + t.name;
  return names;
}

// A launcher copied next to stand-in programs that log how they were started
// (the report file's name left out, as it differs from run to run), write
// STUB_REPORT_<name> as their window's report, and end with the code that
// STUB_EXIT_<name> asks for ("kill": by SIGTERM).
constexpr const char* kStub = R"sh(#!/bin/sh
name=$(basename "$0")
{ echo "cwd=$(pwd)"; echo "args=$*"; env | grep '^BORVIK_' | grep -v '^BORVIK_WINDOW_REPORT=' | sort; } > "$STUB_LOG/$name.log"
eval report=\${STUB_REPORT_$name:-}
[ -n "$BORVIK_WINDOW_REPORT" ] && printf "$report" > "$BORVIK_WINDOW_REPORT"
eval code=\${STUB_EXIT_$name:-0}
[ "$code" = kill ] && kill -TERM $$
exit "$code"
)sh";

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch("launcher");
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "logs");
    fs::copy_file(fs::path(BORVIK_BIN_DIR) / "borvik2", root_ / "bin" / "borvik2");
    makeSet(root_ / "data");
    for (const char* name : {"intro", "game"}) {
      writeText(root_ / "bin" / name, kStub);
      fs::permissions(root_ / "bin" / name, fs::perms::owner_all);
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  // An asset set of one empty file in a folder: nothing to warn of.
  static void makeSet(const fs::path& folder) {
    fs::create_directories(folder);
    writeText(folder / "borvik2.manifest", "# one file\nstub.dat 0\n");
    writeText(folder / "stub.dat", "");
  }

  // The launcher with the XDG folders of the scratch folder; its standard error in err().
  int launch(const std::vector<std::string>& args, Env env = {}) {
    // The caller's variables come first in env and the fixture's are appended. STUB_LOG is read by
    // the stubs alone and lacks the BORVIK_ prefix, so it does not show up in their logs.
    env.emplace_back("STUB_LOG", (root_ / "logs").string());
    // Each folder bears the name of its variable, for example <root>/XDG_CONFIG_HOME. Settings,
    // recordings and window state of the user running the tests thus stay out of the results, and
    // the tests write nothing into them.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
      env.emplace_back(name, (root_ / name).string());
    env.emplace_back("HOME", (root_ / "home").string());
    // Old logs go before each launch, so ran() and log() speak of the latest launch only. The
    // configuration, state and data folders are kept, which the tests of remembered windows and
    // recordings depend on.
    for (const char* program : {"intro", "game"}) fs::remove(root_ / "logs" / (std::string(program) + ".log"));
    // The launcher starts in root_, so relative arguments such as "other" or "out" are taken from
    // there. Its two output streams go to files that out() and err() read afterwards.
    return headless::spawnAndWait(root_ / "bin" / "borvik2", args, root_, env, root_ / "stdout.txt",
                                  root_ / "stderr.txt")
        .exitCode;
  }
  std::string out() const { return readText(root_ / "stdout.txt"); }
  std::string err() const { return readText(root_ / "stderr.txt"); }
  // The scratch folder's path for "$ROOT" in a text.
  std::string rooted(std::string text) const {
    // The path is resolved through symbolic links, as the launcher reports resolved paths;
    // canonical() throws if the folder does not exist, so this works only between SetUp and
    // TearDown.
    const std::string root = fs::canonical(root_).string();
    // Each pass replaces one "$ROOT", five characters, and searches again from the start until
    // none is left. With the folder /tmp/x, "$ROOT/data" becomes "/tmp/x/data".
    for (size_t at; (at = text.find("$ROOT")) != std::string::npos;) text.replace(at, 5, root);
    return text;
  }
  // A null text means no configuration file at all, which differs from an empty one; tables use it
  // for cases that rest on defaults, options or the environment.
  void writeConfig(const char* text) {
    if (!text) return;
    fs::create_directories(root_ / "XDG_CONFIG_HOME" / "borvik2");
    writeText(root_ / "XDG_CONFIG_HOME" / "borvik2" / "borvik2.conf", rooted(text));
  }
  // The lines of a program's log.
  std::vector<std::string> logLines(const char* program) const {
    // Splitting into lines lets tests compare whole lines: a search of the full text for
    // BORVIK_SCALE=2 would also accept BORVIK_SCALE=20.
    std::vector<std::string> lines;
    std::istringstream in(log(program));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The log is the proof that a program was started. The stub writes it before it exits or kills
  // itself, so a program ended by SIGTERM still counts as run.
  bool ran(const char* program) const { return fs::exists(root_ / "logs" / (std::string(program) + ".log")); }
  std::string log(const char* program) const { return readText(root_ / "logs" / (std::string(program) + ".log")); }

  fs::path root_;
};

// One run of the launcher with chosen endings for both stubs, and what should follow from them.
struct Sequence {
  const char* name;
  std::vector<std::string> args;
  // The stubs' exit codes are text because they travel in environment variables, and because
  // "kill" is allowed beside the numbers.
  const char* introExit;
  const char* gameExit;
  bool introRuns, gameRuns;
  int exitCode;
};
// GoogleTest finds PrintTo by the parameter's type and shows the case's name in its messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const Sequence& c, std::ostream* os) { *os << c.name; }
// Of the intro's exit codes here, just 1 keeps the game from running; 2 and 255 do not, and the
// game's code then replaces them, as 255 followed by 3 gives 3. A signal also stops the run and is
// given back as 128 plus its number, 143 for SIGTERM. Where a program does not run, its code in
// the row has no effect.
const Sequence kSequences[] = {
    {"NormalEndThenGame", {}, "0", "7", true, true, 7},
    {"EscSkipsTheGame", {}, "1", "0", true, false, 1},
    {"FailedIntroStillRunsTheGame", {}, "2", "0", true, true, 0},
    {"CtrlBreakInIntroStillRunsTheGame", {}, "255", "3", true, true, 3},
    {"KilledIntroStopsTheLauncher", {}, "kill", "0", true, false, 128 + 15},
    {"NoIntro", {"--no-intro"}, "1", "5", false, true, 5},
};

// WithParamInterface adds GetParam() without a second ::testing::Test base, which Launcher already
// brings.
class LauncherSequence : public Launcher, public ::testing::WithParamInterface<Sequence> {};

TEST_P(LauncherSequence, RunsTheGameUnlessEscEndedTheIntro) {
  const Sequence& c = GetParam();
  EXPECT_EQ(launch(c.args, {{"STUB_EXIT_intro", c.introExit}, {"STUB_EXIT_game", c.gameExit}}), c.exitCode);
  EXPECT_EQ(ran("intro"), c.introRuns);
  EXPECT_EQ(ran("game"), c.gameRuns);
}

// The case's name becomes part of the test's name, so within a table names must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LauncherSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Launcher, PassesSettingsDataFolderAndGameArguments) {
  writeText(root_ / "keys.intro", "500 esc\n");
  makeSet(root_ / "other");
  ASSERT_EQ(launch({"--data", "other", "--fullscreen", "--scale", "4", "--headless", "out", "--record", "./rec",
                    "--replay", "keys", "--", "-D", "--no-intro", "-S", "5"},
                   {{"STUB_EXIT_intro", "0"}}),
            0);
  const std::string root = fs::canonical(root_).string();
  EXPECT_EQ(log("intro"), "cwd=" + root +
                              "/other\nargs=\n"
                              "BORVIK_FULLSCREEN=1\nBORVIK_HOST=headless\nBORVIK_INPUT=" +
                              root +
                              "/keys.intro\n"
                              "BORVIK_OUT=" +
                              root + "/out/intro\nBORVIK_RECORD=" + root +
                              "/rec.intro\nBORVIK_SCALE=4\nBORVIK_SCREENSHOTS=" + root +
                              "/XDG_DATA_HOME/borvik2/screenshots\n");
  // The game's part of the recording does not exist: it plays no keys.
  EXPECT_EQ(log("game"), "cwd=" + root +
                             "/other\nargs=-D --no-intro -S 5\n"
                             "BORVIK_FULLSCREEN=1\nBORVIK_HOST=headless\n"
                             "BORVIK_OUT=" +
                             root + "/out/game\nBORVIK_RECORD=" + root +
                             "/rec.game\nBORVIK_SCALE=4\nBORVIK_SCREENSHOTS=" + root +
                             "/XDG_DATA_HOME/borvik2/screenshots\n");
  EXPECT_TRUE(fs::is_directory(root_ / "out" / "game"));
}

// --load runs the program the state is of with it (BORVIK_LOAD): a state of
// the game skips the intro, one of the intro runs the game after it as
// always. A file that is no state of either stops before anything runs.
TEST_F(Launcher, LoadRunsTheStatesProgramWithIt) {
  const struct {
    const char* program;
    bool introRuns;
  } kCases[] = {{"game", false}, {"intro", true}};
  for (const auto& c : kCases) {
    writeText(root_ / "s.state", testing_support::closedState(std::string("# Borvik 2 state\n# program ") + c.program +
                                                              "\n# time 1234\n"));
    ASSERT_EQ(launch({"--load", "s.state", "--headless", "out"}), 0) << err();
    const std::string load = "BORVIK_LOAD=" + fs::canonical(root_).string() + "/s.state";
    EXPECT_EQ(ran("intro"), c.introRuns) << c.program;
    EXPECT_TRUE(ran("game")) << c.program;
    EXPECT_NE(log(c.program).find(load), std::string::npos) << log(c.program);
    const char* other = c.introRuns ? "game" : "intro";
    EXPECT_EQ(log(other).find("BORVIK_LOAD"), std::string::npos) << other;
  }
  const struct {
    std::string state, why;
  } kRefused[] = {
      {"1000 space\n", "not a state file"},
      {testing_support::closedState("# Borvik 2 state\n# program fliplay\n# time 1234\n"),
       "not a state of the intro or the game"},
      {"# Borvik 2 state\n# program game\n# time 1234\n", "a state cut short (no closing line)"},
      {testing_support::closedState("# Borvik 2 state\n# program game\n# time 4000000000\n"),
       "a state whose time is not a whole number of milliseconds up to 86400000"},
  };
  for (const auto& c : kRefused) {
    writeText(root_ / "s.state", c.state);
    EXPECT_EQ(launch({"--load", "s.state"}), 2);
    EXPECT_EQ(err(), "borvik2: " + fs::canonical(root_).string() + "/s.state: " + c.why + "\n");
    EXPECT_FALSE(ran("intro"));
    EXPECT_FALSE(ran("game"));
  }
  // A FIFO is refused at once, never waited on.
  fs::remove(root_ / "s.state");
  ASSERT_EQ(mkfifo((root_ / "s.state").c_str(), 0644), 0);
  EXPECT_EQ(launch({"--load", "s.state"}), 2);
  EXPECT_EQ(err(),
            "borvik2: " + fs::canonical(root_).string() + "/s.state: cannot read the state: a FIFO, not a file\n");
}

TEST_F(Launcher, DefaultDataFolderIsTheBuildTreesOrTheInstalledOne) {
  ASSERT_EQ(launch({"--no-intro"}), 0);
  EXPECT_EQ(log("game").substr(0, log("game").find('\n')), "cwd=" + fs::canonical(root_ / "data").string());
  makeSet(root_ / "share" / "borvik2");
  ASSERT_EQ(launch({"--no-intro"}), 0);
  EXPECT_EQ(log("game").substr(0, log("game").find('\n')),
            "cwd=" + fs::canonical(root_ / "share" / "borvik2").string());
}

TEST_F(Launcher, BadOptionsStopBeforeAnythingRuns) {
  // In order: an unknown option, an argument without "--" before it, a missing value, a scale
  // below the lowest of 1, a number with a letter behind it, a data folder that does not exist,
  // and a recording with neither an intro nor a game part.
  const std::vector<std::vector<std::string>> bad = {{"--fast"},
                                                     {"game-arg"},
                                                     {"--scale"},
                                                     {"--scale", "0"},
                                                     {"--scale", "3x"},
                                                     {"--data", "nowhere"},
                                                     {"--replay", "nothing"}};
  for (const auto& args : bad) {
    EXPECT_EQ(launch(args), 2) << args[0];
  }
  for (const char* option : {"--help", "--version"}) EXPECT_EQ(launch({option}), 0) << option;
  EXPECT_FALSE(ran("intro"));
  EXPECT_FALSE(ran("game"));
  // Both programs are looked for before the first one starts: with the game gone, even the intro
  // must not run, or the player would watch it and then meet an error.
  fs::remove(root_ / "bin" / "game");
  EXPECT_EQ(launch({}), 2);
  EXPECT_FALSE(ran("intro"));
}

// --- Settings: option, then environment, then file, then default ---------------------------

struct Precedence {
  // One mix of setting sources and the lines the game's log must and must not contain as a result.
  // A null file or userDirs means that the file does not exist.
  const char* name;
  std::vector<std::string> args;
  Env env;
  const char* file;                  // the configuration file ($XDG_CONFIG_HOME/borvik2/borvik2.conf)
  const char* userDirs;              // $XDG_CONFIG_HOME/user-dirs.dirs
  std::vector<std::string> present;  // lines of the game's log ($ROOT: the scratch folder)
  std::vector<std::string> absent;   // settings it does not get (their "NAME=")
};
void PrintTo(const Precedence& c, std::ostream* os) { *os << c.name; }
// The file shared by the first precedence cases. Its values differ from those of the environment
// and the options, so the value that arrives tells which source won.
constexpr const char* kSomeFile = "[window]\nscale = 2\n[sound]\nvolume = 30\n[keys]\nspace = s\n";
// The scale shows the ladder: the file gives 2, the environment 3 and the option 4, and each later
// source replaces the earlier. Bindings are merged per target instead: the file's enter = j,
// kpenter survives while the environment's space=k replaces its space = s. The merged list follows
// a fixed order of targets, not the file's, so a pad section with space before insert arrives as
// insert=x;space=a.
const Precedence kPrecedence[] = {
    {"DefaultsAreLeftToThePrograms",
     {},
     {},
     nullptr,
     nullptr,
     {"BORVIK_SCREENSHOTS=$ROOT/XDG_DATA_HOME/borvik2/screenshots"},
     {"BORVIK_SCALE=", "BORVIK_FULLSCREEN=", "BORVIK_SCALING=", "BORVIK_VOLUME=", "BORVIK_SPEAKER=", "BORVIK_KEYS=",
      "BORVIK_PAD=", "BORVIK_PAUSE_ON_FOCUS_LOSS=", "BORVIK_WINDOW_SIZE="}},
    {"TheFileBeatsTheDefault",
     {},
     {},
     kSomeFile,
     nullptr,
     {"BORVIK_SCALE=2", "BORVIK_VOLUME=30", "BORVIK_KEYS=space=s"},
     {}},
    {"TheEnvironmentBeatsTheFile",
     {},
     {{"BORVIK_SCALE", "3"}, {"BORVIK_VOLUME", "40"}, {"BORVIK_KEYS", "space=k"}},
     kSomeFile,
     nullptr,
     {"BORVIK_SCALE=3", "BORVIK_VOLUME=40", "BORVIK_KEYS=space=k"},
     {}},
    {"AnOptionBeatsTheEnvironment",
     {"--scale", "4", "--volume=60"},
     {{"BORVIK_SCALE", "3"}, {"BORVIK_VOLUME", "40"}},
     kSomeFile,
     nullptr,
     {"BORVIK_SCALE=4", "BORVIK_VOLUME=60", "BORVIK_KEYS=space=s"},
     {}},
    {"BindingsAreTakenTargetByTarget",
     {},
     {{"BORVIK_KEYS", "space=k"}},
     "[keys]\nenter = j, kpenter\nspace = s\n",
     nullptr,
     {"BORVIK_KEYS=enter=j,kpenter;space=k"},
     {}},
    {"PadBindings", {}, {}, "[pad]\nspace = a\ninsert = x\n", nullptr, {"BORVIK_PAD=insert=x;space=a"}, {}},
    {"FullscreenFromTheFile",
     {},
     {},
     "[window]\nfullscreen = 1\nscaling = integer\n",
     nullptr,
     {"BORVIK_FULLSCREEN=1", "BORVIK_SCALING=integer"},
     {}},
    {"WindowOptionBeatsTheFile",
     {"--window"},
     {{"BORVIK_FULLSCREEN", "1"}},
     "[window]\nfullscreen = 1\n",
     nullptr,
     {},
     {"BORVIK_FULLSCREEN="}},
    {"NoSoundOption",
     {"--no-sound"},
     {{"BORVIK_SPEAKER", "1"}},
     "[sound]\nspeaker = 1\n",
     nullptr,
     {"BORVIK_SPEAKER=0"},
     {}},
    {"ScreenshotsFolder",
     {},
     {{"BORVIK_SCREENSHOTS", "/shots/env"}},
     "[folders]\nscreenshots = /shots/file\n",
     nullptr,
     {"BORVIK_SCREENSHOTS=/shots/env"},
     {}},
    {"PicturesFolderOfUserDirs",
     {},
     {},
     nullptr,
     "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
     {"BORVIK_SCREENSHOTS=$ROOT/home/Bilder/borvik2"},
     {}},
    {"DataFolderFromTheFile", {}, {}, "[folders]\ndata = $ROOT/other\n", nullptr, {"cwd=$ROOT/other"}, {}},
    {"DataOptionBeatsTheFile",
     {"--data", "data"},
     {},
     "[folders]\ndata = $ROOT/other\n",
     nullptr,
     {"cwd=$ROOT/data"},
     {}},
};

class LauncherPrecedence : public Launcher, public ::testing::WithParamInterface<Precedence> {};

TEST_P(LauncherPrecedence, EachSettingFromOptionElseEnvironmentElseFileElseDefault) {
  const Precedence& c = GetParam();
  makeSet(root_ / "other");
  writeConfig(c.file);
  if (c.userDirs) {
    fs::create_directories(root_ / "XDG_CONFIG_HOME");
    writeText(root_ / "XDG_CONFIG_HOME" / "user-dirs.dirs", c.userDirs);
  }
  ASSERT_EQ(launch(c.args, c.env), 0) << err();
  const std::vector<std::string> lines = logLines("game");
  for (const std::string& line : c.present)
    EXPECT_NE(std::find(lines.begin(), lines.end(), rooted(line)), lines.end()) << rooted(line) << "\n" << log("game");
  for (const std::string& name : c.absent)
    for (const std::string& line : lines) EXPECT_NE(line.rfind(name, 0), 0u) << line;
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherPrecedence, ::testing::ValuesIn(kPrecedence),
                         [](const auto& info) { return std::string(info.param.name); });

// --print-config writes the settings in force, every one with a comment line
// above it; read back alone, the file gives the same settings and the same run.
TEST_F(Launcher, PrintedConfigReadsBackToTheSameSettings) {
  // The settings come from all three sources, the file here and the environment and options below,
  // so the printed text has to show the merged result and not just a copy of the file.
  writeConfig(
      "[window]\nscaling = integer\n[keys]\nquit = q, f10\n[pad]\nesc = guide\n[folders]\nrecordings = /recs\n");
  const Env env = {{"BORVIK_VOLUME", "70"}, {"BORVIK_KEYS", "space=kp0"}};
  const std::vector<std::string> options = {"--scale", "2", "--fullscreen", "--no-intro"};
  ASSERT_EQ(launch(options, env), 0) << err();
  // The log of a normal run with these settings is kept as the yardstick for the last launch of
  // the test.
  const std::string first = log("game");
  std::vector<std::string> printArgs = options;
  printArgs.push_back("--print-config");
  ASSERT_EQ(launch(printArgs, env), 0) << err();
  const std::string printed = out();
  // Printing replaces playing: the log of the run before was removed by launch(), and no new one
  // may appear.
  EXPECT_FALSE(ran("game"));
  std::istringstream in(printed);
  std::string previous;
  int settings = 0;
  // The step of the loop, previous = line, also runs after continue. A skipped comment line is
  // therefore remembered and can be checked when the setting below it comes up.
  for (std::string line; std::getline(in, line); previous = line) {
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    ++settings;
    EXPECT_EQ(previous.rfind("# ", 0), 0u) << "no comment above " << line;
  }
  // The plain settings, a key binding for every target, a pad binding for each of the machine's keys.
  EXPECT_EQ(settings, int(settings::plainSettings().size() + settings::targets().size()) + settings::kMachineTargets);
  // One or more lines from each source: scale and fullscreen from the options, volume and space
  // from the environment, the rest from the file. The newline on both sides makes each a whole
  // line, so "scale = 2" cannot match "scale = 20".
  for (const char* line : {"scale = 2", "fullscreen = 1", "scaling = integer", "volume = 70", "quit = q, f10",
                           "space = kp0", "esc = guide", "recordings = /recs"})
    EXPECT_NE(printed.find(std::string("\n") + line + "\n"), std::string::npos) << line;

  writeText(root_ / "printed.conf", printed);
  // The first file is deleted and no environment or setting options are passed from here on, so
  // the printed file is the only source left. Printing it again must give the same text, byte for
  // byte.
  fs::remove_all(root_ / "XDG_CONFIG_HOME");
  ASSERT_EQ(launch({"--config", "printed.conf", "--print-config"}), 0) << err();
  EXPECT_EQ(out(), printed);
  ASSERT_EQ(launch({"--config", "printed.conf", "--no-intro"}), 0) << err();
  // The whole log is compared: working directory, arguments and every setting the game receives.
  EXPECT_EQ(log("game"), first);
}

struct BadSetting {
  const char* name;
  std::vector<std::string> args;
  Env env;
  const char* file;  // the configuration file
  const char* line;  // what the launcher says ($ROOT: the scratch folder; $FILE: the file)
};
void PrintTo(const BadSetting& c, std::ostream* os) { *os << c.name; }
const BadSetting kBadSettings[] = {
    {"Value", {}, {}, "[window]\nscale = 17\n", "$FILE:2: scale = 17: expected a window scale from 1 to 16, or auto"},
    {"Flag", {}, {}, "[sound]\nspeaker = yes\n", "$FILE:2: speaker = yes: expected 0 or 1"},
    {"UnknownKey", {}, {}, "# mine\n[window]\nscael = 2\n", "$FILE:3: unknown setting 'scael' in [window]"},
    {"UnknownSection", {}, {}, "[screen]\nscale = 2\n", "$FILE:2: unknown section [screen]"},
    {"KeyOutsideASection", {}, {}, "scale = 2\n", "$FILE:1: expected a [section] line before 'scale'"},
    {"NotKeyAndValue", {}, {}, "[window]\n\nscale 2\n", "$FILE:3: expected [section] or key = value"},
    {"SetTwice",
     {},
     {},
     "[window]\nscale = 2\n; again\nscale = 3\n",
     "$FILE:4: scale is set twice in [window] (first on line 2)"},
    {"UnknownKeyName",
     {},
     {},
     "[keys]\nspace = spacebar\n",
     "$FILE:2: space = spacebar: expected key names separated by commas, not 'spacebar'"},
    {"PadAction", {}, {}, "[pad]\nquit = start\n", "$FILE:2: unknown pad binding 'quit' in [pad]"},
    {"KeyBoundTwice", {}, {}, "[keys]\nspace = s\n\nenter = s\n", "$FILE:4: s is bound to both enter and space"},
    {"KeyOfAnActionBoundAgain",
     {},
     {},
     "[keys]\nspace = f12\n",
     "$FILE:2: f12 is bound to both space and screenshot (screenshot has it by default: bind screenshot to another key "
     "too)"},
    {"KeyOfAnotherTargetsDefault",
     {},
     {},
     "[keys]\ninsert = space\n",
     "$FILE:2: space is bound to both insert and space (space has it by default: bind space to another key too)"},
    {"RelativeFolder",
     {},
     {},
     "[folders]\nrecordings = rec\n",
     "$FILE:2: recordings = rec: expected an absolute folder path, or nothing for the default"},
    {"LongLine",
     {},
     {},
     "[window]\n# a very long comment ......................................................"
     "................................................................................"
     "................................................................................\n",
     "$FILE:2: line longer than 198 characters"},
    {"MissingConfigFile", {"--config", "none.conf"}, {}, nullptr, "cannot read none.conf: not found"},
    {"ConfigFileIsADevice", {"--config", "/dev/zero"}, {}, nullptr, "cannot read /dev/zero: a device, not a file"},
    {"ConfigFileIsAFolder", {"--config", "."}, {}, nullptr, "cannot read .: a directory, not a file"},
    {"Environment", {}, {{"BORVIK_VOLUME", "loud"}}, nullptr, "BORVIK_VOLUME=loud: expected a volume from 0 to 100"},
    {"EnvironmentBinding",
     {},
     {{"BORVIK_KEYS", "jump=j"}},
     nullptr,
     "BORVIK_KEYS=jump=j: expected target=names;... with a target of $TARGETS at 'jump=j'"},
    {"OptionIsNamedNotItsVariable",
     {"--scale", "17"},
     {},
     "[window]\nscale = 2\n",
     "--scale 17: expected a window scale from 1 to 16, or auto"},
    {"VideoOfAnotherContainer",
     {"--replay", "keys", "--video", "v.avi"},
     {},
     nullptr,
     "--video writes an MP4 video: give a name ending in .mp4, not 'v.avi'"},
    {"RecordingIntoNoFolder",
     {"--record", "/no/such/dir/run"},
     {},
     nullptr,
     "cannot record into /no/such/dir: no such folder"},
};

class LauncherBadSetting : public Launcher, public ::testing::WithParamInterface<BadSetting> {};

TEST_P(LauncherBadSetting, IsOneLineNamingWhereAndExitCode2BeforeAnythingRuns) {
  const BadSetting& c = GetParam();
  writeConfig(c.file);
  writeText(root_ / "keys.game", "100 esc\n");
  std::string line = rooted(std::string("borvik2: ") + c.line + "\n");
  const std::string file = (root_ / "XDG_CONFIG_HOME" / "borvik2" / "borvik2.conf").string();
  if (size_t at = line.find("$FILE"); at != std::string::npos) line.replace(at, 5, file);
  if (size_t at = line.find("$TARGETS"); at != std::string::npos) line.replace(at, 8, everyTarget());
  EXPECT_EQ(launch(c.args, c.env), 2);
  EXPECT_EQ(err(), line);
  EXPECT_FALSE(ran("intro"));
  EXPECT_FALSE(ran("game"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherBadSetting, ::testing::ValuesIn(kBadSettings),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The data folder against the asset set's manifest ---------------------------------------

struct DataFolder {
  const char* name;
  const char* manifest;  // nullptr: none
  const char* file;      // the text of data/a.dat
  int exitCode;
  const char* err;  // $ROOT: the scratch folder
  const char* fileName = "a.dat";
};
void PrintTo(const DataFolder& c, std::ostream* os) { *os << c.name; }
const DataFolder kDataFolders[] = {
    {"Whole", "# sizes\na.dat 3\n", "abc", 0, ""},
    {"FileMissing", "a.dat 3\nb.dat 2\n", "abc", 2,
     "borvik2: the data folder $ROOT/data has no b.dat, a file of the game\n"},
    {"FileCut", "a.dat 3\n", "ab", 2, "borvik2: $ROOT/data/a.dat is damaged: 2 bytes, the game's has 3\n"},
    {"ManifestUnreadable", "a.dat three\n", "abc", 2,
     "borvik2: $ROOT/data/borvik2.manifest:1: expected a file name and its size in bytes\n"},
    {"NoManifestIsAModdersSet", nullptr, "abc", 0,
     "borvik2: warning: no borvik2.manifest in $ROOT/data: its files are not checked\n", "kel1.KEL"},
    {"NoManifestAndNoneOfTheGamesFiles", nullptr, "abc", 2,
     "borvik2: the data folder $ROOT/data holds none of the game's files (*.kel, *.rvd): give the game's folder "
     "with --data\n"},
    // An empty manifest, or one of comments only, had turned the check off without a word.
    {"ManifestEmpty", "", "abc", 2, "borvik2: $ROOT/data/borvik2.manifest: lists no files\n"},
    {"ManifestOfCommentsOnly", "# sizes\n\n", "abc", 2, "borvik2: $ROOT/data/borvik2.manifest: lists no files\n"},
    {"ManifestNamesAFileOutside", "../a.dat 3\n", "abc", 2,
     "borvik2: $ROOT/data/borvik2.manifest:1: expected a file name and its size in bytes\n"},
    {"ManifestIsAFolder", "<folder>", "abc", 2,
     "borvik2: cannot read $ROOT/data/borvik2.manifest: a directory, not a file\n"},
    {"ManifestIsAFifo", "<fifo>", "abc", 2, "borvik2: cannot read $ROOT/data/borvik2.manifest: a FIFO, not a file\n"},
    // A FIFO in the data folder had hung the programs in their open (the check passed it).
    {"DataFileIsAFifo", "a.dat 3\n", "<fifo>", 2, "borvik2: cannot read $ROOT/data/a.dat: a FIFO, not a file\n"},
};

class LauncherDataFolder : public Launcher, public ::testing::WithParamInterface<DataFolder> {};

TEST_P(LauncherDataFolder, IsCheckedBeforeAnythingRuns) {
  const DataFolder& c = GetParam();
  const auto make = [](const fs::path& path, const char* text) {
    if (std::string_view(text) == "<folder>")
      fs::create_directories(path);
    else if (std::string_view(text) == "<fifo>")
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    else
      writeText(path, text);
  };
  fs::remove(root_ / "data" / "borvik2.manifest");
  if (c.manifest) make(root_ / "data" / "borvik2.manifest", c.manifest);
  make(root_ / "data" / c.fileName, c.file);
  EXPECT_EQ(launch({}), c.exitCode);
  EXPECT_EQ(err(), rooted(c.err));
  EXPECT_EQ(ran("intro"), c.exitCode == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherDataFolder, ::testing::ValuesIn(kDataFolders),
                         [](const auto& info) { return std::string(info.param.name); });

// --record NAME without a folder writes into the recordings folder, and
// --replay NAME finds it there.
TEST_F(Launcher, ARecordingWithoutAFolderGoesIntoTheRecordingsFolder) {
  ASSERT_EQ(launch({"--record", "run"}), 0) << err();
  // canonical() throws if the folder is missing, so this line also requires that the launcher has
  // created the recordings folder by itself.
  const fs::path recordings = fs::canonical(root_ / "XDG_DATA_HOME" / "borvik2" / "recordings");
  const std::vector<std::string> lines = logLines("intro");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "BORVIK_RECORD=" + (recordings / "run.intro").string()), lines.end())
      << log("intro");
  // The stubs record nothing, so the game's part is written by hand. There is no run.game in the
  // folder the launcher starts in, which leaves the recordings folder as the place to find it.
  writeText(recordings / "run.game", "100 esc\n");
  ASSERT_EQ(launch({"--replay", "run", "--no-intro"}), 0) << err();
  const std::vector<std::string> game = logLines("game");
  EXPECT_NE(std::find(game.begin(), game.end(), "BORVIK_INPUT=" + (recordings / "run.game").string()), game.end())
      << log("game");
}

// --- The window's end, as the programs' hosts report it -------------------------------------

// Closing the window (or the quit key) ends the whole run with exit code 0,
// in the intro (no game follows) as in the game.
TEST_F(Launcher, ClosingTheWindowEndsTheWholeRunWith0) {
  // The text a host writes into the file named by BORVIK_WINDOW_REPORT. The stub passes it to
  // printf as the format, so it must not contain a percent sign.
  const char* closed = "closed=1\nfullscreen=0\nwidth=640\nheight=480\n";
  // Without closed=1 an intro ending with 255 is followed by the game. The report overrides that:
  // the game is left out and the code becomes 0.
  EXPECT_EQ(launch({}, {{"STUB_REPORT_intro", closed}, {"STUB_EXIT_intro", "255"}}), 0);
  EXPECT_TRUE(ran("intro"));
  EXPECT_FALSE(ran("game"));
  EXPECT_EQ(launch({}, {{"STUB_REPORT_game", closed}, {"STUB_EXIT_game", "255"}}), 0);
  EXPECT_TRUE(ran("game"));
  // Ctrl+Break is no close: the game's code stands.
  EXPECT_EQ(launch({}, {{"STUB_REPORT_game", "closed=0\n"}, {"STUB_EXIT_game", "255"}}), 255);
  // Headless runs have no window to report.
  EXPECT_EQ(launch({"--headless", "out"}, {{"STUB_EXIT_game", "255"}}), 255);
}

// The intro's fullscreen state and window size carry over to the game; the
// game's end starts the next run, unless a setting gives them or remembering is off.
TEST_F(Launcher, TheWindowCarriesOverToTheGameAndToTheNextRun) {
  auto has = [&](const char* program, const std::string& line) {
    const std::vector<std::string> lines = logLines(program);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  ASSERT_EQ(launch({}, {{"STUB_REPORT_intro", "closed=0\nfullscreen=1\nwidth=1280\nheight=960\n"},
                        {"STUB_REPORT_game", "closed=0\nfullscreen=0\nwidth=800\nheight=600\n"}}),
            0);
  EXPECT_FALSE(has("intro", "BORVIK_FULLSCREEN=1"));
  EXPECT_TRUE(has("game", "BORVIK_FULLSCREEN=1")) << log("game");
  EXPECT_TRUE(has("game", "BORVIK_WINDOW_SIZE=1280x960")) << log("game");
  EXPECT_FALSE(has("game", "BORVIK_NO_SOUND_SAID=1")) << log("game");
  EXPECT_TRUE(fs::exists(root_ / "XDG_STATE_HOME" / "borvik2" / "window.conf"));

  ASSERT_EQ(launch({}), 0);
  EXPECT_TRUE(has("intro", "BORVIK_WINDOW_SIZE=800x600")) << log("intro");
  EXPECT_FALSE(has("intro", "BORVIK_FULLSCREEN=1"));
  ASSERT_EQ(launch({"--scale", "2"}), 0);
  EXPECT_FALSE(has("intro", "BORVIK_WINDOW_SIZE=800x600")) << log("intro");
  ASSERT_EQ(launch({}, {{"BORVIK_REMEMBER_WINDOW", "0"}}), 0);
  EXPECT_FALSE(has("intro", "BORVIK_WINDOW_SIZE=800x600")) << log("intro");
  // An intro without sound said so: the game is told not to say it again.
  ASSERT_EQ(launch({}, {{"STUB_REPORT_intro", "closed=0\nfullscreen=0\nwidth=800\nheight=600\nnosound=1\n"}}), 0);
  EXPECT_TRUE(has("game", "BORVIK_NO_SOUND_SAID=1")) << log("game");
}

// A replay whose part a program would refuse stops the launcher with exit
// code 2 before anything runs (the intro had said why, and the game had run
// and ended with 0); a FIFO as a part is refused at once.
TEST_F(Launcher, ARefusedReplayStopsBeforeAnythingRuns) {
  const std::string root = fs::canonical(root_).string();
  writeText(root_ / "r.intro", "100 space\n200 nokey\n");
  writeText(root_ / "r.game", "100 esc\n");
  EXPECT_EQ(launch({"--replay", "r", "--headless", "out"}), 2);
  EXPECT_EQ(err(), "borvik2: " + root + "/r.intro:2: unknown key 'nokey'\n");
  EXPECT_FALSE(ran("intro"));
  EXPECT_FALSE(ran("game"));
  writeText(root_ / "r.intro", "100 space\n");
  writeText(root_ / "r.game", "100 esc\n50 enter\n");
  EXPECT_EQ(launch({"--replay", "r", "--headless", "out"}), 2);
  EXPECT_EQ(err(), "borvik2: " + root + "/r.game:2: time 50 goes back before the previous event\n");
  EXPECT_FALSE(ran("intro"));
  fs::remove(root_ / "r.game");
  ASSERT_EQ(mkfifo((root_ / "r.game").c_str(), 0644), 0);
  EXPECT_EQ(launch({"--replay", "r", "--headless", "out"}), 2);
  EXPECT_EQ(err(), "borvik2: " + root + "/r.game: cannot read the recording: a FIFO, not a file\n");
  EXPECT_FALSE(ran("intro"));
}

// The intro's Esc is told from its failures by what it said as it stopped,
// not by its exit code alone: only Esc ("By!") skips the game; a failure
// with the same exit code (a damaged picture had ended it so) or another is
// said on stderr and the game runs all the same.
TEST_F(Launcher, TheIntrosFailureIsSaidAndOnlyEscSkipsTheGame) {
  const struct {
    const char* name;
    const char* report;
    const char* exitCode;
    bool gameRuns;
    std::string err;
  } kCases[] = {
      {"Esc", "stopped=By!\n", "1", false, ""},
      {"failure with Esc's code", "stopped=Runtime error 100 at 1A2B:3C4D.\n", "1", true,
       "borvik2: the intro failed (exit code 1): Runtime error 100 at 1A2B:3C4D.\n"},
      {"failure with its own code", "stopped=Runtime error 002 at 1A2B:3C4D.\n", "2", true,
       "borvik2: the intro failed (exit code 2): Runtime error 002 at 1A2B:3C4D.\n"},
      {"the intro's own end", "stopped=\n", "0", true, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const bool headless : {false, true}) {
      std::vector<std::string> args;
      if (headless) args = {"--headless", "out"};
      EXPECT_EQ(launch(args, {{"STUB_REPORT_intro", c.report}, {"STUB_EXIT_intro", c.exitCode}}), c.gameRuns ? 0 : 1);
      EXPECT_EQ(ran("game"), c.gameRuns);
      EXPECT_EQ(err(), c.err);
    }
  }
}

// A launcher killed by SIGKILL cannot remove its report file, nor the
// folder of links a mod is played from, nor a video's scratch folder: the
// next run removes those of launchers that are gone (and only those), and
// leaves none of its own, window or headless.
TEST_F(Launcher, ReportFilesOfKilledLaunchersGoAtTheNextRun) {
  const fs::path temp = root_ / "tmp";
  fs::create_directories(temp);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string g = std::to_string(gone), l = std::to_string(getpid());
  const fs::path stale[] = {temp / ("borvik2-window-" + g + "-Ab12Cd"), temp / ("borvik2-mods-" + g + "-Ab12Cd"),
                            temp / ("borvik2-video-" + g + "-Ab12Cd")};
  const fs::path live[] = {temp / ("borvik2-window-" + l + "-Ef34Gh"), temp / ("borvik2-mods-" + l + "-Ef34Gh"),
                           temp / ("borvik2-video-" + l + "-Ef34Gh"), temp / ("borvik2-notes-" + g + "-Ab12Cd")};
  for (const bool headless : {false, true}) {
    writeText(stale[0], "closed=0\n");
    fs::create_directories(stale[1]);
    fs::create_symlink("/dev/null", stale[1] / "kel1.kel");
    fs::create_directories(stale[2] / "shots");
    writeText(stale[2] / "shots" / "shot-10.png", "a picture");
    for (const fs::path& p : live) writeText(p, "closed=0\n");
    std::vector<std::string> args;
    if (headless) args = {"--headless", "out"};
    ASSERT_EQ(launch(args, {{"TMPDIR", temp.string()}}), 0) << err();
    for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : live) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), std::size(live));
  }
}

// A remembered window size that no window may start with (a window shrunk
// below the least size, a damaged window.conf) is left out with one warning,
// and the run starts (each later launch had stopped with an error about
// BORVIK_WINDOW_SIZE, a variable the player never set). window.conf is
// written whole, and not with a size it would refuse.
TEST_F(Launcher, ABadRememberedSizeIsLeftOutWithOneWarning) {
  const fs::path kept = root_ / "XDG_STATE_HOME" / "borvik2" / "window.conf";
  fs::create_directories(kept.parent_path());
  for (const char* junk :
       {"width = 200\nheight = 150\n", "width = -5\nheight = 99999999999\n", "width = 640\nheight = 480x\n"}) {
    SCOPED_TRACE(junk);
    writeText(kept, junk);
    ASSERT_EQ(launch({}, {{"STUB_REPORT_game", "closed=0\nfullscreen=0\nwidth=200\nheight=150\n"}}), 0) << err();
    const std::vector<std::string> lines = logLines("intro");
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind("BORVIK_WINDOW_SIZE=", 0) == 0;
    })) << log("intro");
    EXPECT_TRUE(ran("game"));
    const std::string e = err();
    EXPECT_EQ(e.rfind("borvik2: warning: the window size ", 0), 0u) << e;
    EXPECT_NE(e.find(kept.string() + " is not one a window starts with"), std::string::npos) << e;
    // The game's own 200 x 150 is not kept either.
    EXPECT_EQ(readText(kept), junk);
  }
  writeText(kept, "width = 800\nheight = 600\n");
  ASSERT_EQ(launch({}, {{"STUB_REPORT_game", "closed=0\nfullscreen=0\nwidth=1024\nheight=768\n"}}), 0) << err();
  EXPECT_EQ(err(), "");
  EXPECT_NE(readText(kept).find("width = 1024\nheight = 768\n"), std::string::npos) << readText(kept);
  EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), fs::directory_iterator()), 1);
}

// --- The real programs ----------------------------------------------------------------------

struct RealRun {
  // A run of the built intro and game instead of the stubs, driven by recorded keys.
  const char* name;
  const char* introKeys;  // nullptr: no part for the intro
  int introExit;
  bool gameRuns;
  int exitCode;
};
void PrintTo(const RealRun& c, std::ostream* os) { *os << c.name; }
// Without a part for the intro it plays to its end and leaves with 0, then the game is stopped by
// its ctrl-break with 255. With esc the intro leaves with 1, which becomes the launcher's code,
// and the game's keys are never played.
const RealRun kRealRuns[] = {
    {"IntroThenGameStoppedByCtrlBreak", nullptr, 0, true, 255},
    {"EscInTheIntroLeaves", "500 esc\n", 1, false, 1},
};

class LauncherWithPrograms : public ::testing::TestWithParam<RealRun> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp() and leaves out the test's body, so a tree with only some
    // programs built skips these tests instead of failing them.
    for (const char* program : {"borvik2", "intro", "game"})
      if (!fs::exists(fs::path(BORVIK_BIN_DIR) / program)) GTEST_SKIP() << "no " << program << " built yet";
    dir = scratch("launcher-real");
    fs::create_directories(dir / "data");
    writeFixtureSet(dir / "data");
  }
  void TearDown() override {
    // TearDown() runs even after a skip in SetUp(); dir is still empty then and there is nothing
    // to remove.
    if (!dir.empty()) fs::remove_all(dir);
  }
  int launch(const std::vector<std::string>& args) {
    return headless::spawnAndWait(fs::path(BORVIK_BIN_DIR) / "borvik2", args, dir, {}).exitCode;
  }
  fs::path dir;
};

TEST_P(LauncherWithPrograms, RunsBothHeadlessWithAReplay) {
  const RealRun& c = GetParam();
  if (c.introKeys) writeText(dir / "keys.intro", c.introKeys);
  writeText(dir / "keys.game", "300 ctrl-break\n");
  EXPECT_EQ(launch({"--data", "data", "--replay", "keys", "--headless", "out"}), c.exitCode);
  const auto introTrace = readTrace(dir / "out" / "intro" / "trace.jsonl");
  ASSERT_FALSE(introTrace.empty());
  // The first event of a trace names the program and the last carries its exit code, so both ends
  // are read only after the trace is known not to be empty.
  EXPECT_EQ(introTrace.front()["program"], "intro");
  EXPECT_EQ(introTrace.back()["code"], std::to_string(c.introExit));
  const auto gameTrace = readTrace(dir / "out" / "game" / "trace.jsonl");
  // A game that was not started leaves no trace file, which reads as an empty trace.
  EXPECT_EQ(!gameTrace.empty(), c.gameRuns);
  if (c.gameRuns) {
    EXPECT_EQ(gameTrace.front()["program"], "game");
    EXPECT_EQ(gameTrace.back()["code"], "255");
  }
}

// The real intro failing (one of its pictures is a FIFO, which the DOS layer
// does not find): its run-time error is said on stderr by the launcher, and
// the game runs after it all the same.
TEST_F(LauncherWithPrograms, TheIntrosFailureIsSaidAndTheGameRuns) {
  fs::remove(dir / "data" / "lumora1.rvd");
  ASSERT_EQ(mkfifo((dir / "data" / "lumora1.rvd").c_str(), 0644), 0);
  writeText(dir / "keys.game", "300 ctrl-break\n");
  const headless::Ended ended = headless::spawnAndWait(fs::path(BORVIK_BIN_DIR) / "borvik2",
                                                       {"--data", "data", "--replay", "keys", "--headless", "out"}, dir,
                                                       {}, dir / "stdout.txt", dir / "stderr.txt");
  EXPECT_EQ(ended.exitCode, 255);
  const std::string err = readText(dir / "stderr.txt");
  // (After the warning that the fixture set has no manifest.)
  const size_t line = err.find("borvik2: the intro failed (exit code 2): Runtime error 002 at ");
  ASSERT_NE(line, std::string::npos) << err;
  EXPECT_EQ(err.find('\n', line), err.size() - 1) << err;
  const auto gameTrace = readTrace(dir / "out" / "game" / "trace.jsonl");
  ASSERT_FALSE(gameTrace.empty());
  EXPECT_EQ(gameTrace.back()["code"], "255");
}

// This test uses the fixture without a parameter, so GetParam() must not be called in it or in
// SetUp().
TEST_F(LauncherWithPrograms, RecordingReplaysTheSameRun) {
  writeText(dir / "keys.intro", "500 a\n+200 esc\n");
  writeText(dir / "keys.game", "300 ctrl-break\n");
  // The first run is driven by "keys" and writes "rec" at the same time; the second is driven by
  // "rec" alone. The code 255 is the game's, so the intro's keys did not end it in the way that
  // leaves the game out.
  ASSERT_EQ(launch({"--data", "data", "--replay", "keys", "--record", "rec", "--headless", "first"}), 255);
  ASSERT_EQ(launch({"--data", "data", "--replay", "rec", "--headless", "again"}), 255);
  for (const char* program : {"intro", "game"}) {
    const std::string trace = readText(dir / "first" / program / "trace.jsonl");
    // Checked first because two missing traces would also compare as equal.
    EXPECT_FALSE(trace.empty()) << program;
    EXPECT_EQ(readText(dir / "again" / program / "trace.jsonl"), trace) << program;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherWithPrograms, ::testing::ValuesIn(kRealRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace introtest
