// The launcher: which programs it runs, where and with what, and the exit code it gives back.
#include <gtest/gtest.h>

#include "tests/intro/intro_fixtures.h"

namespace introtest {
namespace {

using headless::Env;
using headless::readText;
using headless::readTrace;
using headless::scratch;
using headless::writeText;

// A launcher copied next to stand-in programs that log how they were started
// and end with the code that STUB_EXIT_<name> asks for ("kill": by SIGTERM).
constexpr const char* kStub = R"sh(#!/bin/sh
name=$(basename "$0")
{ echo "cwd=$(pwd)"; echo "args=$*"; env | grep '^BORVIK_' | sort; } > "$STUB_LOG/$name.log"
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
    for (const char* name : {"intro", "game"}) {
      writeText(root_ / "bin" / name, kStub);
      fs::permissions(root_ / "bin" / name, fs::perms::owner_all);
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  int launch(const std::vector<std::string>& args, Env env = {}) {
    env.emplace_back("STUB_LOG", (root_ / "logs").string());
    return headless::spawnAndWait(root_ / "bin" / "borvik2", args, root_, env).exitCode;
  }
  bool ran(const char* program) const {
    return fs::exists(root_ / "logs" / (std::string(program) + ".log"));
  }
  std::string log(const char* program) const {
    return readText(root_ / "logs" / (std::string(program) + ".log"));
  }

  fs::path root_;
};

struct Sequence {
  const char* name;
  std::vector<std::string> args;
  const char* introExit;
  const char* gameExit;
  bool introRuns, gameRuns;
  int exitCode;
};
void PrintTo(const Sequence& c, std::ostream* os) { *os << c.name; }
const Sequence kSequences[] = {
    {"NormalEndThenGame", {}, "0", "7", true, true, 7},
    {"EscSkipsTheGame", {}, "1", "0", true, false, 1},
    {"FailedIntroStillRunsTheGame", {}, "2", "0", true, true, 0},
    {"CtrlBreakInIntroStillRunsTheGame", {}, "255", "3", true, true, 3},
    {"KilledIntroStopsTheLauncher", {}, "kill", "0", true, false, 128 + 15},
    {"NoIntro", {"--no-intro"}, "1", "5", false, true, 5},
};

class LauncherSequence : public Launcher, public ::testing::WithParamInterface<Sequence> {};

TEST_P(LauncherSequence, RunsTheGameUnlessEscEndedTheIntro) {
  const Sequence& c = GetParam();
  EXPECT_EQ(launch(c.args, {{"STUB_EXIT_intro", c.introExit}, {"STUB_EXIT_game", c.gameExit}}),
            c.exitCode);
  EXPECT_EQ(ran("intro"), c.introRuns);
  EXPECT_EQ(ran("game"), c.gameRuns);
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Launcher, PassesSettingsDataFolderAndGameArguments) {
  writeText(root_ / "keys.intro", "500 esc\n");
  fs::create_directories(root_ / "other");
  ASSERT_EQ(launch({"--data", "other", "--fullscreen", "--scale", "4", "--headless", "out",
                    "--record", "rec", "--replay", "keys", "--", "-D", "--no-intro", "-S", "5"},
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
                              "/rec.intro\nBORVIK_SCALE=4\n");
  // The game's part of the recording does not exist: it plays no keys.
  EXPECT_EQ(log("game"), "cwd=" + root +
                             "/other\nargs=-D --no-intro -S 5\n"
                             "BORVIK_FULLSCREEN=1\nBORVIK_HOST=headless\n"
                             "BORVIK_OUT=" +
                             root + "/out/game\nBORVIK_RECORD=" + root +
                             "/rec.game\nBORVIK_SCALE=4\n");
  EXPECT_TRUE(fs::is_directory(root_ / "out" / "game"));
}

TEST_F(Launcher, DefaultDataFolderIsTheBuildTreesOrTheInstalledOne) {
  ASSERT_EQ(launch({"--no-intro"}), 0);
  EXPECT_EQ(log("game").substr(0, log("game").find('\n')),
            "cwd=" + fs::canonical(root_ / "data").string());
  fs::create_directories(root_ / "share" / "borvik2");
  ASSERT_EQ(launch({"--no-intro"}), 0);
  EXPECT_EQ(log("game").substr(0, log("game").find('\n')),
            "cwd=" + fs::canonical(root_ / "share" / "borvik2").string());
}

TEST_F(Launcher, BadOptionsStopBeforeAnythingRuns) {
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
  fs::remove(root_ / "bin" / "game");
  EXPECT_EQ(launch({}), 2);
  EXPECT_FALSE(ran("intro"));
}

// --- The real programs ----------------------------------------------------------------------

struct RealRun {
  const char* name;
  const char* introKeys;  // nullptr: no part for the intro
  int introExit;
  bool gameRuns;
  int exitCode;
};
void PrintTo(const RealRun& c, std::ostream* os) { *os << c.name; }
const RealRun kRealRuns[] = {
    {"IntroThenGameStoppedByCtrlBreak", nullptr, 0, true, 255},
    {"EscInTheIntroLeaves", "500 esc\n", 1, false, 1},
};

class LauncherWithPrograms : public ::testing::TestWithParam<RealRun> {
 protected:
  void SetUp() override {
    for (const char* program : {"borvik2", "intro", "game"})
      if (!fs::exists(fs::path(BORVIK_BIN_DIR) / program))
        GTEST_SKIP() << "no " << program << " built yet";
    dir = scratch("launcher-real");
    fs::create_directories(dir / "data");
    writeFixtureSet(dir / "data");
  }
  void TearDown() override {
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
  EXPECT_EQ(introTrace.front()["program"], "intro");
  EXPECT_EQ(introTrace.back()["code"], std::to_string(c.introExit));
  const auto gameTrace = readTrace(dir / "out" / "game" / "trace.jsonl");
  EXPECT_EQ(!gameTrace.empty(), c.gameRuns);
  if (c.gameRuns) {
    EXPECT_EQ(gameTrace.front()["program"], "game");
    EXPECT_EQ(gameTrace.back()["code"], "255");
  }
}

TEST_F(LauncherWithPrograms, RecordingReplaysTheSameRun) {
  writeText(dir / "keys.intro", "500 a\n+200 esc\n");
  writeText(dir / "keys.game", "300 ctrl-break\n");
  ASSERT_EQ(
      launch({"--data", "data", "--replay", "keys", "--record", "rec", "--headless", "first"}),
      255);
  ASSERT_EQ(launch({"--data", "data", "--replay", "rec", "--headless", "again"}), 255);
  for (const char* program : {"intro", "game"}) {
    const std::string trace = readText(dir / "first" / program / "trace.jsonl");
    EXPECT_FALSE(trace.empty()) << program;
    EXPECT_EQ(readText(dir / "again" / program / "trace.jsonl"), trace) << program;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherWithPrograms, ::testing::ValuesIn(kRealRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace introtest
