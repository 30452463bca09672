// SPDX-License-Identifier: GPL-2.0-or-later
// The launcher borvik2: runs the intro and then the game, as the game's batch file did.
//
//   borvik2 [options] [-- game arguments]
//
// The intro runs first; unless it ended with exit code 1 (Esc), the game runs
// next. The launcher's exit code is the game's, or the intro's when the game
// did not run (128 + the signal number when a program was killed; 0 when the
// player closed the window or used the quit key, which ends the whole run; 2
// for a bad option, setting or data folder, or a missing program), Both
// programs run with the data folder as their current directory. They are
// found in ../lib/borvik2 beside the launcher's folder when installed, else
// next to the launcher (a build tree).
//
// Settings (config.cpp): each from its option, else its environment variable,
// else $XDG_CONFIG_HOME/borvik2/borvik2.conf, else its default; all of them are
// checked, and the data folder against the asset set's manifest, before
// anything runs. They reach the programs as the machine's settings
// (BORVIK_SCALE, BORVIK_KEYS, ...). The window's size and fullscreen state at
// the end of a run are kept in $XDG_STATE_HOME/borvik2/window.conf and start
// the next run (unless a setting gives them); the intro's carry over to the game.
//
// A recording of a launcher run is two input scripts that keep each program's
// keys apart: --record FILE writes FILE.intro and FILE.game (a FILE without a
// folder in the recordings folder); --replay FILE plays FILE.intro to the
// intro and FILE.game to the game (a part that does not exist plays no keys;
// one of them must exist). Each part is an ordinary input script, so it also
// replays with BORVIK_INPUT alone.
//
// --video OUT.mp4 renders a replay to a video instead of playing it (video.cpp).
#include <getopt.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_io.h"
#include "platform/host.h"
#include "session/parsers.h"
#include "session/state.h"
#include "tools/borvik2/config.h"
#include "tools/borvik2/launcher.h"
#include "tools/borvik2/manifest.h"
#include "tools/support/files.h"
#include "tools/support/system.h"

namespace launcher {
namespace {

constexpr std::string_view kUsage =
    "Usage: borvik2 [options] [-- game arguments]\n"
    "Runs the intro, then (unless Esc ended the intro) the game.\n"
    "\n"
    "Options:\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "  --config FILE      read the settings from FILE, not $XDG_CONFIG_HOME/borvik2/borvik2.conf\n"
    "  --print-config     write the settings in force as a configuration file, and end\n"
    "  --data DIR         the folder of the game's files (default: ../share/borvik2\n"
    "                     next to this program, or ../data in a build tree)\n"
    "  --mod DIR          a mod folder: each file in it replaces the set's of the same name\n"
    "  --no-intro         run the game only\n"
    "  --fullscreen       start the window in fullscreen; --window: not\n"
    "  --scale N          initial window scale of 320 x 240, 1 to 16 or auto\n"
    "  --scaling MODE     sharp (4:3, letterboxed) or integer (whole multiples)\n"
    "  --volume N         the speaker's volume, 0 to 100; --no-sound: none\n"
    "  --record FILE      record the keys: the intro's to FILE.intro, the game's to FILE.game\n"
    "  --replay FILE      play the keys of FILE.intro and FILE.game back\n"
    "  --headless DIR     no window: each program's outputs go to DIR/intro/ and DIR/game/\n"
    "  --video OUT.mp4    render the replay of --replay to a video (needs ffmpeg)\n"
    "  --load FILE        go to a saved state (the save key's FILE.state): its program\n"
    "                     replays its keys to the moment, then play goes on\n"
    "\n"
    "Arguments after -- go to the game (its options -D, -N and -Snn).\n";

// The asset set's list of files and sizes, written with the set.
constexpr const char* kManifestName = "borvik2.manifest";
// What a program's window host tells the launcher at its end (BORVIK_WINDOW_REPORT).
constexpr const char* kReportEnv = "BORVIK_WINDOW_REPORT";

enum OptionId {
  kHelp = 'h',
  kVersion = 'V',
  kConfig = 256,
  kPrintConfig,
  kData,
  kNoIntro,
  kFullscreen,
  kWindowed,
  kScale,
  kScaling,
  kVolume,
  kNoSound,
  kRecord,
  kReplay,
  kHeadless,
  kVideo,
  kLoad,
  kMod
};

constexpr option kLongOptions[] = {{"help", no_argument, nullptr, kHelp},
                                   {"version", no_argument, nullptr, kVersion},
                                   {"config", required_argument, nullptr, kConfig},
                                   {"print-config", no_argument, nullptr, kPrintConfig},
                                   {"data", required_argument, nullptr, kData},
                                   {"no-intro", no_argument, nullptr, kNoIntro},
                                   {"fullscreen", no_argument, nullptr, kFullscreen},
                                   {"window", no_argument, nullptr, kWindowed},
                                   {"scale", required_argument, nullptr, kScale},
                                   {"scaling", required_argument, nullptr, kScaling},
                                   {"volume", required_argument, nullptr, kVolume},
                                   {"no-sound", no_argument, nullptr, kNoSound},
                                   {"record", required_argument, nullptr, kRecord},
                                   {"replay", required_argument, nullptr, kReplay},
                                   {"headless", required_argument, nullptr, kHeadless},
                                   {"video", required_argument, nullptr, kVideo},
                                   {"load", required_argument, nullptr, kLoad},
                                   {"mod", required_argument, nullptr, kMod},
                                   {nullptr, 0, nullptr, 0}};

// What the command line asks for beyond the options of a run.
struct CommandLine {
  Options options;
  std::vector<OptionSetting> settings;
  fs::path configFile;
  bool printConfig = false;
};

// The options by getopt_long: long ones only, "--name value" or "--name=value",
// each known by any unambiguous start of its name. The first argument that is
// not an option must follow "--": it and the rest go to the game.
CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine c;
  Options& o = c.options;
  opterr = 0;  // the messages are the launcher's own
  optind = 1;
  for (;;) {
    int longIndex = -1;
    const int id = getopt_long(argc, argv, "+:", kLongOptions, &longIndex);
    if (id == -1) break;
    // The option as the user wrote it, and its full name.
    const std::string given = argv[optind - 1];
    const std::string name = longIndex >= 0 ? std::string("--") + kLongOptions[longIndex].name
                                            : given.substr(0, given.find('='));
    auto setting = [&](const char* section, const char* key, std::string value) {
      c.settings.push_back({section, key, std::move(value), name});
    };
    switch (id) {
      case kHelp: std::fputs(kUsage.data(), stdout); std::exit(0);
      case kVersion: std::printf("borvik2 %s\n", BORVIK_VERSION); std::exit(0);
      case kConfig: c.configFile = optarg; break;
      case kPrintConfig: c.printConfig = true; break;
      case kData: o.dataDir = optarg; break;
      case kNoIntro: o.noIntro = true; break;
      case kFullscreen: setting("window", "fullscreen", "1"); break;
      case kWindowed: setting("window", "fullscreen", "0"); break;
      case kScale: setting("window", "scale", optarg); break;
      case kScaling: setting("window", "scaling", optarg); break;
      case kVolume: setting("sound", "volume", optarg); break;
      case kNoSound: setting("sound", "speaker", "0"); break;
      case kRecord: o.record = optarg; break;
      case kReplay: o.replay = optarg; break;
      case kHeadless: o.headless = optarg; break;
      case kVideo: o.video = optarg; break;
      case kLoad: o.load = optarg; break;
      case kMod: o.modDir = optarg; break;
      case ':': stop(name + " needs a value");
      default: stop("unknown option '" + given + "' (game arguments go after --; see --help)");
    }
  }
  if (optind < argc) {
    if (std::string_view(argv[optind - 1]) != "--")
      stop("unknown option '" + std::string(argv[optind]) + "' (game arguments go after --; see --help)");
    o.gameArgs.assign(argv + optind, argv + argc);
  }
  if (!o.video.empty() && o.replay.empty()) stop("--video needs a recording to render (--replay FILE)");
  if (!o.video.empty() && !o.headless.empty()) stop("--video makes its own headless runs: leave out --headless");
  return c;
}

// The folder of this program.
fs::path programDir(const char* argv0) { return support::ownProgram(argv0).parent_path(); }

// A program's file by its name: name.exe on Windows.
fs::path programFile(const fs::path& folder, const std::string& name) { return folder / (name + BORVIK_EXE_SUFFIX); }

// Where the intro and the game are: an installed tree keeps them in
// ../lib/borvik2 (off the path, their names being generic); a build tree has
// them next to the launcher.
fs::path gameProgramDir(const fs::path& bin) {
  const fs::path installed = (bin / ".." / "lib" / "borvik2").lexically_normal();
  std::error_code error;
  if (fs::is_regular_file(programFile(installed, "game"), error)) return installed;
  return bin;
}

// An installed tree's share/borvik2, the Windows download's data folder beside
// the launcher, or a build tree's data folder.
fs::path defaultDataDir(const fs::path& bin) {
  const fs::path installed = bin / ".." / "share" / "borvik2";
  if (fs::is_directory(installed)) return installed.lexically_normal();
  if (fs::is_regular_file(bin / "data" / kManifestName)) return bin / "data";
  return (bin / ".." / "data").lexically_normal();
}

// What the programs' windows are asked: each setting the programs read, left
// out (an empty value) where it is the programs' own default.
Environment windowEnvironment(const Config& config) {
  Environment env;
  for (size_t i = 0; i < settings::plainSettings().size(); ++i) {
    const settings::Setting& s = settings::plainSettings()[i];
    const std::string& value = config.values[i];
    const std::string_view section = s.section, key = s.key;
    if (section == "folders" || key == "remember") {
      env.emplace_back(s.env, "");  // the launcher's own
    } else {
      env.emplace_back(s.env, value == s.defaultValue ? "" : value);
    }
  }
  // Screenshots go into the XDG pictures folder (or the data home's), made when the first is taken.
  fs::path shots = config.value("folders", "screenshots");
  if (shots.empty()) {
    const fs::path pictures = picturesDir();
    shots = pictures.empty() ? dataHome() / "borvik2" / "screenshots" : pictures / "borvik2";
  }
  env.emplace_back("BORVIK_SCREENSHOTS", shots.string());
  // Where the system names the player's folders itself (Windows' Saved Games),
  // the saved states go there too; elsewhere the window's own default holds.
  if (support::knownFolder(support::UserFolder::kData) && !std::getenv("BORVIK_STATES"))
    env.emplace_back("BORVIK_STATES", (dataHome() / "borvik2" / "states").string());
  env.emplace_back(settings::kKeysEnv, settings::formatBindings(config.keys, false));
  env.emplace_back(settings::kPadEnv, settings::formatBindings(config.pad, true));
  return env;
}

// Sets NAME in an environment, in place of what it had.
void put(Environment& env, const std::string& name, const std::string& value) {
  for (auto& [key, v] : env) {
    if (key == name) {
      v = value;
      return;
    }
  }
  env.emplace_back(name, value);
}

// Whether a folder without a manifest holds any file of the kinds the game
// reads (its pictures and palettes, its sprite sets and animations).
bool holdsGameFiles(const fs::path& data) {
  std::error_code error;
  for (fs::directory_iterator it(data, error), end; !error && it != end; it.increment(error)) {
    std::string extension = it->path().extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".kel" || extension == ".rvd") return true;
  }
  return false;
}

// Every file of the asset set present, readable and of the set's size, as its
// manifest lists them; without a manifest (a modder's own files) a warning.
void checkDataFolder(const fs::path& data) {
  if (!fs::is_directory(data)) stop("no data folder " + data.string() + " (give one with --data)");
  const fs::path manifest = data / kManifestName;
  std::string text, why;
  if (!platform::fileio::readFile(manifest.string(), platform::fileio::kManifestMaxBytes, text, why)) {
    if (why != "not found") stop("cannot read " + manifest.string() + ": " + why);
    if (!holdsGameFiles(data))
      stop("the data folder " + data.string() + " holds none of the game's files (*.kel, *.rvd): give the game's " +
           "folder with --data");
    warn("no " + std::string(kManifestName) + " in " + data.string() + ": its files are not checked");
    return;
  }
  std::vector<ManifestEntry> entries;
  if (int line = 0; !parseManifest(text, entries, why, line))
    stop(manifest.string() + ":" + (line ? std::to_string(line) + ":" : "") + " " + why);
  for (const ManifestEntry& entry : entries) {
    const fs::path file = data / entry.name;
    // Opened as the programs open it: a FIFO or a device is no file of the game.
    const platform::fileio::Opened opened = platform::fileio::openRegular(file.string());
    if (!opened && opened.why == "not found")
      stop("the data folder " + data.string() + " has no " + entry.name + ", a file of the game");
    if (!opened) stop("cannot read " + file.string() + ": " + opened.why);
    ::close(opened.descriptor);
    if (opened.sizeBytes != entry.bytes)
      stop(file.string() + " is damaged: " + std::to_string(opened.sizeBytes) + " bytes, the game's has " +
           std::to_string(entry.bytes));
  }
}

// --record FILE: a FILE without a folder goes into the recordings folder;
// both parts must be writable before anything runs.
fs::path recordingPath(const fs::path& asked, const Config& config) {
  fs::path path = asked;
  if (!asked.has_parent_path()) {
    const fs::path folder = config.value("folders", "recordings").empty()
                                ? dataHome() / "borvik2" / "recordings"
                                : fs::path(config.value("folders", "recordings"));
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) stop("cannot make the recordings folder " + folder.string() + ": " + error.message());
    path = folder / asked;
  }
  path = fs::absolute(path).lexically_normal();
  const fs::path folder = path.parent_path();
  if (!fs::is_directory(folder)) stop("cannot record into " + folder.string() + ": no such folder");
  for (const char* program : {"intro", "game"}) {
    const fs::path part = partOf(path, program);
    const bool writable = fs::exists(part) ? support::canWrite(part) : support::canWrite(folder);
    if (!writable) stop("cannot record to " + part.string() + ": " + std::strerror(errno));
  }
  return path;
}

// How a program's window ended, as its host reported (nothing without a window).
struct WindowEnd {
  bool reported = false;
  bool closed = false;           // the window was closed, or the quit key pressed: the whole run ends
  std::string fullscreen, size;  // "0" or "1"; "<width>x<height>" of the window when not in fullscreen
  bool noSound = false;          // it had no audio device, and said so
  std::string stopped;           // the last line the program wrote: what it said as it stopped
};

WindowEnd readWindowEnd(const fs::path& file) {
  WindowEnd end;
  std::string width, height;
  for (const auto& [key, value] : readKeyValues(file)) {
    end.reported = true;
    if (key == "closed") end.closed = value == "1";
    if (key == "fullscreen") end.fullscreen = value == "1" ? "1" : "0";
    if (key == "width") width = value;
    if (key == "height") height = value;
    if (key == "nosound") end.noSound = value == "1";
    if (key == "stopped") end.stopped = value;
  }
  if (!width.empty() && !height.empty()) end.size = width + "x" + height;
  // A size no window may start with (a window shrunk below the least one, a
  // damaged file) is not passed on: one warning, and the size the scale gives.
  if (!end.size.empty() && !settings::checkWindowSize(end.size).empty()) {
    warn("the window size " + session::parse::shown(end.size) + " kept in " + file.string() +
         " is not one a window starts with (" + settings::checkWindowSize(end.size) + "): not used");
    end.size.clear();
  }
  return end;
}

// The window's end state, kept for the next run.
fs::path windowStateFile() { return stateHome() / "borvik2" / "window.conf"; }

void keepWindowState(const WindowEnd& end) {
  if (!end.reported || end.size.empty()) return;
  const fs::path file = windowStateFile();
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  const size_t x = end.size.find('x');
  const std::string text =
      "# The window of borvik2 at the end of its last run, for the next ([window] remember).\n"
      "width = " +
      end.size.substr(0, x) + "\nheight = " + end.size.substr(x + 1) + "\nfullscreen = " + end.fullscreen + "\n";
  std::string why;
  if (!platform::fileio::writeFile(file.string(), text, why))
    warn("cannot keep the window's state in " + file.string() + ": " + why);
}

// The report file a window host writes at its end; removed whenever the launcher stops.
fs::path ReportFile;
void removeReportFile() {
  std::error_code error;
  if (!ReportFile.empty()) fs::remove(ReportFile, error);
}

// The report file, named by the launcher's process id.
void makeReportFile() {
  const fs::path temp = support::tempFolder();
  constexpr std::string_view kStem = "borvik2-window-";
  int why = 0;
  ReportFile = support::newPrivateFile(temp, std::string(kStem) + std::to_string(support::processId()) + "-", why);
  if (ReportFile.empty()) stop("cannot make a file in " + temp.string() + ": " + std::strerror(why));
  atStop(removeReportFile);
}

}  // namespace

Environment settingsFor(const Options& o, std::string_view program) {
  Environment env = o.window;
  if (!o.record.empty()) env.emplace_back("BORVIK_RECORD", partOf(o.record, program).string());
  if (!o.replay.empty()) {
    const fs::path part = partOf(o.replay, program);
    // A part that does not exist plays no keys, also none of an inherited script.
    env.emplace_back("BORVIK_INPUT", fs::exists(part) ? part.string() : std::string());
  }
  if (!o.load.empty() && program == o.loadProgram) env.emplace_back("BORVIK_LOAD", o.load.string());
  if (!o.headless.empty()) {
    env.emplace_back("BORVIK_HOST", "headless");
    env.emplace_back("BORVIK_OUT", (o.headless / program).string());
  }
  return env;
}

int launch(int argc, char** argv) {
  CommandLine command = parseCommandLine(argc, argv);
  Options& o = command.options;
  const Config config = readConfig(command.settings, command.configFile);
  if (command.printConfig) {
    std::fputs(configText(config).c_str(), stdout);
    return 0;
  }
  o.window = windowEnvironment(config);

  const fs::path bin = programDir(argv[0]);
  const fs::path programs = gameProgramDir(bin);
  const fs::path intro = programFile(programs, "intro");
  const fs::path game = programFile(programs, "game");

  // Everything is checked, and every path made absolute, before anything runs:
  // the programs run in the data folder.
  std::error_code error;
  if (o.dataDir.empty()) o.dataDir = config.value("folders", "data");
  const fs::path data = fs::absolute(o.dataDir.empty() ? defaultDataDir(bin) : o.dataDir, error);
  for (const fs::path& p : {intro, game}) {
    if (o.noIntro && p == intro) continue;
    if (!support::canRun(p)) stop("no program " + p.string());
  }
  checkDataFolder(data);
  if (o.modDir.empty()) o.modDir = config.value("folders", "mods");
  const fs::path play = playFolder(data, o.modDir);
  if (!o.replay.empty()) {
    auto found = [](const fs::path& r) { return fs::exists(partOf(r, "intro")) || fs::exists(partOf(r, "game")); };
    const fs::path asked = o.replay;
    o.replay = fs::absolute(asked);
    if (!found(o.replay) && !asked.has_parent_path() && config.value("folders", "recordings").empty()) {
      const fs::path kept = dataHome() / "borvik2" / "recordings" / asked;
      if (found(kept)) o.replay = kept;
    } else if (!found(o.replay) && !asked.has_parent_path()) {
      const fs::path kept = fs::path(config.value("folders", "recordings")) / asked;
      if (found(kept)) o.replay = kept;
    }
    if (!found(o.replay)) stop("no recording " + o.replay.string() + ".intro or " + o.replay.string() + ".game");
    // Each part read and checked as its program would, so that a refused
    // one stops the launcher before anything runs (not the intro alone).
    for (const char* program : {"intro", "game"}) {
      const fs::path part = partOf(o.replay, program);
      std::error_code missing;
      if (!fs::exists(part, missing)) continue;
      std::string text, why;
      if (!platform::fileio::readFile(part.string(), platform::fileio::kInputScriptMaxBytes, text, why))
        stop(part.string() + ": cannot read the recording: " + why);
      try {
        session::parse::inputScript(text, part.string());
      } catch (const session::parse::Error& e) {
        stop(e.message);
      }
    }
  }
  if (!o.load.empty()) {
    // The state names its program (its own checks come when that program starts).
    if (!o.replay.empty()) stop("--load and --replay: one of them");
    o.load = fs::absolute(o.load);
    std::string state, why;
    if (!platform::fileio::readFile(o.load.string(), platform::fileio::kStateMaxBytes, state, why))
      stop(o.load.string() + ": cannot read the state: " + why);
    if (!session::checkState(state, o.loadProgram, why)) stop(o.load.string() + ": " + why);
    if (o.loadProgram != "intro" && o.loadProgram != "game")
      stop(o.load.string() + ": not a state of the intro or the game");
    if (o.loadProgram == "game") o.noIntro = true;
  }
  if (!o.video.empty()) {
    std::string extension = o.video.extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".mp4")
      stop("--video writes an MP4 video: give a name ending in .mp4, not '" + o.video.string() + "'");
    o.video = fs::absolute(o.video);
    if (!fs::is_directory(o.video.parent_path()))
      stop("no folder " + o.video.parent_path().string() + " for the video");
  }
  if (!o.record.empty()) o.record = recordingPath(o.record, config);
  if (!o.headless.empty()) {
    o.headless = fs::absolute(o.headless);
    for (const char* program : {"intro", "game"}) {
      if (o.noIntro && program == std::string_view("intro")) continue;
      fs::create_directories(o.headless / program, error);
      if (error) stop("cannot make " + (o.headless / program).string() + ": " + error.message());
    }
  }
  fs::current_path(play, error);
  if (error) stop("cannot enter " + play.string());

  passSignalsOn();

  // What launchers that were killed left in the temporary folder (a SIGKILL
  // leaves no chance to remove it): report files, mod overlays, videos' scratch
  // folders, each named by its launcher's process id.
  for (const char* stem : {"borvik2-window-", "borvik2-mods-", "borvik2-video-"})
    support::removeLeftoversOfEnded(support::tempFolder(), stem);

  if (!o.video.empty()) return makeVideo(o, intro, game);

  // A window run: the window starts as the last one ended, unless a setting
  // says otherwise, and each program's host reports how its window ended.
  const bool window = o.headless.empty();
  const bool remember = config.value("window", "remember") == "1";
  if (window) {
    if (remember) {
      const WindowEnd last = readWindowEnd(windowStateFile());
      if (!config.isGiven("window", "scale") && !last.size.empty()) put(o.window, "BORVIK_WINDOW_SIZE", last.size);
      if (!config.isGiven("window", "fullscreen") && last.fullscreen == "1") put(o.window, "BORVIK_FULLSCREEN", "1");
    }
    makeReportFile();
    put(o.window, kReportEnv, ReportFile.string());
  }
  // Headless too, each program reports what it said as it stopped.
  if (ReportFile.empty()) {
    makeReportFile();
    put(o.window, kReportEnv, ReportFile.string());
  }
  // Runs one program; its window's end, when it has one.
  auto run = [&](const fs::path& program, const std::vector<std::string>& args, std::string_view name, WindowEnd& end) {
    std::error_code gone;
    fs::remove(ReportFile, gone);
    const Ending ending = runProgram(program, args, settingsFor(o, name));
    end = readWindowEnd(ReportFile);
    return ending;
  };
  auto finish = [&](const WindowEnd& end, int code) {
    if (remember) keepWindowState(end);
    removeReportFile();
    // Closing the window ends the whole run, as the player asked: not a failure.
    return end.closed ? 0 : code;
  };

  WindowEnd end;
  if (!o.noIntro) {
    const Ending ending = run(intro, {}, "intro", end);
    // Esc ends the intro with 1: the player leaves without the game. An
    // intro killed by a signal, or asked to end with the launcher, stops it too.
    if (endedAsRecorded(o, "intro", ending)) return finish(end, 0);
    // Esc is told by what the intro said as it stopped, as a failure of its
    // own (a damaged picture) ends with the same code.
    const bool esc = ending.code == kEscExitCode && (!end.reported || end.stopped == kIntroEscLine);
    if (esc || ending.killed || EndRequested || end.closed) return finish(end, ending.code);
    // Any other failure of the intro is said, and the game runs all the same.
    if (ending.code != 0)
      std::fprintf(stderr, "borvik2: the intro failed (exit code %d)%s\n", ending.code,
                   end.stopped.empty() ? "" : (": " + end.stopped).c_str());
    // The game's window starts as the intro's ended.
    if (end.reported) {
      // "no sound" is said once a run.
      if (end.noSound) put(o.window, "BORVIK_NO_SOUND_SAID", "1");
      put(o.window, "BORVIK_FULLSCREEN", end.fullscreen == "1" ? "1" : "");
      if (!end.size.empty()) put(o.window, "BORVIK_WINDOW_SIZE", end.size);
    }
  }
  const Ending ending = run(game, o.gameArgs, "game", end);
  return finish(end, endedAsRecorded(o, "game", ending) ? 0 : ending.code);
}

}  // namespace launcher

int main(int argc, char** argv) { return launcher::launch(argc, argv); }
