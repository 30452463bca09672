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
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace launcher {
namespace {

namespace fs = std::filesystem;

constexpr int kEscExitCode = 1;    // the intro's exit code after Esc: the game does not run
constexpr int kUsageExitCode = 2;  // a bad option, or nothing to run
constexpr int kSignalExitBase = 128;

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
    "\n"
    "Arguments after -- go to the game (its options -D, -N and -Snn).\n";

// What the options ask for.
struct Options {
  fs::path dataDir;  // empty: the default
  bool noIntro = false;
  bool fullscreen = false;
  std::string scale;
  fs::path record;
  fs::path replay;
  fs::path headless;
  std::vector<std::string> gameArgs;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// The program running now, to which a request to end the launcher is passed
// on, and whether such a request came: then no further program starts.
volatile sig_atomic_t RunningChild = 0;
volatile sig_atomic_t EndRequested = 0;

extern "C" void passOnSignal(int signalNumber) {
  EndRequested = 1;
  if (RunningChild > 0) kill(pid_t(RunningChild), signalNumber);
}

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "borvik2: %s\n", message.c_str());
  std::exit(kUsageExitCode);
}

bool isPositiveNumber(std::string_view s) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  return error == std::errc() && end == s.data() + s.size() && value > 0;
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int n = 1; n < argc; ++n) {
    const std::string_view arg = argv[n];
    auto value = [&]() -> std::string {
      if (n + 1 >= argc) stop(std::string(arg) + " needs a value");
      return argv[++n];
    };
    if (arg == "--") {
      o.gameArgs.assign(argv + n + 1, argv + argc);
      break;
    } else if (arg == "--help") {
      std::fputs(kUsage.data(), stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("borvik2 %s\n", BORVIK_VERSION);
      std::exit(0);
    } else if (arg == "--data") {
      o.dataDir = value();
    } else if (arg == "--no-intro") {
      o.noIntro = true;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--scale") {
      o.scale = value();
      if (!isPositiveNumber(o.scale))
        stop("--scale needs a whole number above 0, not '" + o.scale + "'");
    } else if (arg == "--record") {
      o.record = value();
    } else if (arg == "--replay") {
      o.replay = value();
    } else if (arg == "--headless") {
      o.headless = value();
    } else {
      stop("unknown option '" + std::string(arg) + "' (game arguments go after --; see --help)");
    }
  }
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

// FILE.intro or FILE.game: one program's part of a recording.
fs::path partOf(const fs::path& recording, std::string_view program) {
  fs::path p = recording;
  p += ".";
  p += program;
  return p;
}

// The settings of one program's run on top of the launcher's own environment.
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

// How a program ended.
struct Ending {
  int code = 0;         // its exit code, or 128 + the signal number
  bool killed = false;  // a signal ended it
};

// Runs a program with its arguments and settings and waits for it.
Ending runProgram(const fs::path& program, const std::vector<std::string>& args,
                  const Environment& settings) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : settings) replaced = replaced || name == key;
    if (!replaced) envText.emplace_back(entry);
  }
  for (const auto& [key, value] : settings) {
    if (!value.empty()) envText.push_back(key + "=" + value);
  }

  std::vector<std::string> argText{program.filename().string()};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argvOut, envOut;
  for (auto& a : argText) argvOut.push_back(a.data());
  argvOut.push_back(nullptr);
  for (auto& e : envText) envOut.push_back(e.data());
  envOut.push_back(nullptr);

  // The program gets the default handling of the signals the launcher ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, program.c_str(), nullptr, &attr, argvOut.data(), envOut.data());
  posix_spawnattr_destroy(&attr);
  if (error != 0)
    stop("cannot start " + program.string() + ": " + std::generic_category().message(error));

  RunningChild = pid;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      stop("lost " + program.string() + ": " + std::generic_category().message(errno));
  }
  RunningChild = 0;
  if (WIFSIGNALED(status)) return {kSignalExitBase + WTERMSIG(status), true};
  return {WEXITSTATUS(status), false};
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
  if (!o.headless.empty()) {
    o.headless = fs::absolute(o.headless);
    for (const char* program : {"intro", "game"}) {
      if (o.noIntro && program == std::string_view("intro")) continue;
      fs::create_directories(o.headless / program, error);
      if (error) stop("cannot make " + (o.headless / program).string() + ": " + error.message());
    }
  }
  if (chdir(data.c_str()) != 0) stop("cannot enter " + data.string());

  // A Ctrl-C in the terminal reaches the program itself; the launcher stays
  // to report how it ended. A request to end the launcher ends the program.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  struct sigaction passOn = {};
  passOn.sa_handler = passOnSignal;
  passOn.sa_flags = SA_RESTART;
  sigemptyset(&passOn.sa_mask);
  sigaction(SIGTERM, &passOn, nullptr);
  sigaction(SIGHUP, &passOn, nullptr);

  if (!o.noIntro) {
    const Ending ending = runProgram(intro, {}, settingsFor(o, "intro"));
    // Esc ends the intro with 1: the player leaves without the game. An
    // intro killed by a signal, or asked to end with the launcher, stops it too.
    if (ending.code == kEscExitCode || ending.killed || EndRequested) return ending.code;
  }
  return runProgram(game, o.gameArgs, settingsFor(o, "game")).code;
}

}  // namespace
}  // namespace launcher

int main(int argc, char** argv) { return launcher::launch(argc, argv); }
