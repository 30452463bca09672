// The launcher borvik2: runs the intro and then the game, as the game's batch file did.
//
//   borvik2 [options] [-- game arguments]
//
// The intro runs first; unless it ended with exit code 1 (Esc), the game runs
// next. The launcher's exit code is the game's, or the intro's when the game
// did not run (128 + the signal number when a program was killed; 2 for a bad
// option or a missing program or data folder). Both programs run with the data
// folder as their current directory. They are found in ../lib/borvik2 beside
// the launcher's folder when installed, else next to the launcher (a build tree).
//
// A recording of a launcher run is two input scripts that keep each program's
// keys apart: --record FILE writes FILE.intro and FILE.game; --replay FILE
// plays FILE.intro to the intro and FILE.game to the game (a part that does not
// exist plays no keys; one of them must exist). Each part is an ordinary input
// script, so it also replays with BORVIK_INPUT alone.
//
// The options become the machine's settings of both programs (BORVIK_FULLSCREEN,
// BORVIK_SCALE, BORVIK_RECORD, BORVIK_INPUT, BORVIK_HOST and BORVIK_OUT); the
// other settings in the launcher's environment reach the programs unchanged.
//
// --video OUT.mp4 renders a replay to a video instead of playing it (video.cpp).
#include <getopt.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/borvik2/launcher.h"

namespace launcher {
namespace {

constexpr std::string_view kUsage =
    "Usage: borvik2 [options] [-- game arguments]\n"
    "Runs the intro, then (unless Esc ended the intro) the game.\n"
    "\n"
    "Options:\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "  --data DIR       the folder of the game's files (default: ../share/borvik2\n"
    "                   next to this program, or ../data in a build tree)\n"
    "  --no-intro       run the game only\n"
    "  --fullscreen     start the window in fullscreen\n"
    "  --scale N        initial window scale of 320 x 240\n"
    "  --record FILE    record the keys: the intro's to FILE.intro, the game's to FILE.game\n"
    "  --replay FILE    play the keys of FILE.intro and FILE.game back\n"
    "  --headless DIR   no window: each program's outputs go to DIR/intro/ and DIR/game/\n"
    "  --video OUT.mp4  render the replay of --replay to a video (needs ffmpeg)\n"
    "\n"
    "Arguments after -- go to the game (its options -D, -N and -Snn).\n";

bool isPositiveNumber(std::string_view s) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  return error == std::errc() && end == s.data() + s.size() && value > 0;
}

enum OptionId { kHelp = 'h', kVersion = 'V', kData = 256, kNoIntro, kFullscreen, kScale, kRecord, kReplay,
                kHeadless, kVideo };

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"data", required_argument, nullptr, kData},
    {"no-intro", no_argument, nullptr, kNoIntro},
    {"fullscreen", no_argument, nullptr, kFullscreen},
    {"scale", required_argument, nullptr, kScale},
    {"record", required_argument, nullptr, kRecord},
    {"replay", required_argument, nullptr, kReplay},
    {"headless", required_argument, nullptr, kHeadless},
    {"video", required_argument, nullptr, kVideo},
    {nullptr, 0, nullptr, 0}};

// The options by getopt_long: long ones only, "--name value" or "--name=value",
// each known by any unambiguous start of its name. The first argument that is
// not an option must follow "--": it and the rest go to the game.
Options parseOptions(int argc, char** argv) {
  Options o;
  opterr = 0;  // the messages are the launcher's own
  optind = 1;
  for (;;) {
    const int id = getopt_long(argc, argv, "+:", kLongOptions, nullptr);
    if (id == -1) break;
    const std::string given = argv[optind - 1];
    switch (id) {
      case kHelp:
        std::fputs(kUsage.data(), stdout);
        std::exit(0);
      case kVersion:
        std::printf("borvik2 %s\n", BORVIK_VERSION);
        std::exit(0);
      case kData: o.dataDir = optarg; break;
      case kNoIntro: o.noIntro = true; break;
      case kFullscreen: o.fullscreen = true; break;
      case kScale:
        o.scale = optarg;
        if (!isPositiveNumber(o.scale)) stop("--scale needs a whole number above 0, not '" + o.scale + "'");
        break;
      case kRecord: o.record = optarg; break;
      case kReplay: o.replay = optarg; break;
      case kHeadless: o.headless = optarg; break;
      case kVideo: o.video = optarg; break;
      case ':': stop(given.substr(0, given.find('=')) + " needs a value");
      default: stop("unknown option '" + given + "' (game arguments go after --; see --help)");
    }
  }
  if (optind < argc) {
    if (std::string_view(argv[optind - 1]) != "--")
      stop("unknown option '" + std::string(argv[optind]) + "' (game arguments go after --; see --help)");
    o.gameArgs.assign(argv + optind, argv + argc);
  }
  if (!o.video.empty() && o.replay.empty())
    stop("--video needs a recording to render (--replay FILE)");
  if (!o.video.empty() && !o.headless.empty())
    stop("--video makes its own headless runs: leave out --headless");
  return o;
}

// The folder of this program.
fs::path programDir(const char* argv0) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) self = fs::absolute(argv0, error);
  return self.parent_path();
}

// Where the intro and the game are: an installed tree keeps them in
// ../lib/borvik2 (off the path, their names being generic); a build tree has
// them next to the launcher.
fs::path gameProgramDir(const fs::path& bin) {
  const fs::path installed = (bin / ".." / "lib" / "borvik2").lexically_normal();
  std::error_code error;
  if (fs::is_regular_file(installed / "game", error)) return installed;
  return bin;
}

fs::path defaultDataDir(const fs::path& bin) {
  const fs::path installed = bin / ".." / "share" / "borvik2";
  if (fs::is_directory(installed)) return installed.lexically_normal();
  return (bin / ".." / "data").lexically_normal();
}

}  // namespace

Environment settingsFor(const Options& o, std::string_view program) {
  Environment env;
  if (o.fullscreen) env.emplace_back("BORVIK_FULLSCREEN", "1");
  if (!o.scale.empty()) env.emplace_back("BORVIK_SCALE", o.scale);
  if (!o.record.empty()) env.emplace_back("BORVIK_RECORD", partOf(o.record, program));
  if (!o.replay.empty()) {
    const fs::path part = partOf(o.replay, program);
    // A part that does not exist plays no keys, also none of an inherited script.
    env.emplace_back("BORVIK_INPUT", fs::exists(part) ? part.string() : std::string());
  }
  if (!o.headless.empty()) {
    env.emplace_back("BORVIK_HOST", "headless");
    env.emplace_back("BORVIK_OUT", o.headless / program);
  }
  return env;
}

int launch(int argc, char** argv) {
  Options o = parseOptions(argc, argv);
  const fs::path bin = programDir(argv[0]);
  const fs::path programs = gameProgramDir(bin);
  const fs::path intro = programs / "intro";
  const fs::path game = programs / "game";

  // Everything is checked, and every path made absolute, before anything runs:
  // the programs run in the data folder.
  std::error_code error;
  const fs::path data = fs::absolute(o.dataDir.empty() ? defaultDataDir(bin) : o.dataDir, error);
  if (!fs::is_directory(data)) stop("no data folder " + data.string() + " (give one with --data)");
  for (const fs::path& p : {intro, game}) {
    if (o.noIntro && p == intro) continue;
    if (access(p.c_str(), X_OK) != 0) stop("no program " + p.string());
  }
  if (!o.record.empty()) o.record = fs::absolute(o.record);
  if (!o.replay.empty()) {
    o.replay = fs::absolute(o.replay);
    if (!fs::exists(partOf(o.replay, "intro")) && !fs::exists(partOf(o.replay, "game"))) {
      stop("no recording " + o.replay.string() + ".intro or " + o.replay.string() + ".game");
    }
  }
  if (!o.video.empty()) {
    o.video = fs::absolute(o.video);
    if (!fs::is_directory(o.video.parent_path()))
      stop("no folder " + o.video.parent_path().string() + " for the video");
  }
  if (!o.headless.empty()) {
    o.headless = fs::absolute(o.headless);
    for (const char* program : {"intro", "game"}) {
      if (o.noIntro && program == std::string_view("intro")) continue;
      fs::create_directories(o.headless / program, error);
      if (error) stop("cannot make " + (o.headless / program).string() + ": " + error.message());
    }
  }
  if (chdir(data.c_str()) != 0) stop("cannot enter " + data.string());

  passSignalsOn();

  if (!o.video.empty()) return makeVideo(o, intro, game);

  if (!o.noIntro) {
    const Ending ending = runProgram(intro, {}, settingsFor(o, "intro"));
    // Esc ends the intro with 1: the player leaves without the game. An
    // intro killed by a signal, or asked to end with the launcher, stops it too.
    if (ending.code == kEscExitCode || ending.killed || EndRequested) return ending.code;
  }
  return runProgram(game, o.gameArgs, settingsFor(o, "game")).code;
}

}  // namespace launcher

int main(int argc, char** argv) { return launcher::launch(argc, argv); }
