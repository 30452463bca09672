// SPDX-License-Identifier: GPL-2.0-or-later
// The Debian package: its version and homepage are the project's; unpacked into a scratch root it plays and shows its pages.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/headless_run.h"
#include "tests/support/installed_copy.h"
#include "tools/support/spawn.h"

namespace packagetest {
namespace {

namespace fs = std::filesystem;
using headless::readBytes;
using headless::readText;
using headless::readTrace;
using headless::writeText;

// Runs a shell command; its exit code, with its standard output in *out and
// its standard error in *err (both into *out when err is null).
int shell(const std::string& command, std::string* out, std::string* err = nullptr) {
  const fs::path errFile = headless::scratch("shell") / "stderr";
  int exitCode = -1;
  *out = support::shellOutput(command + (err ? " 2>'" + errFile.string() + "'" : " 2>&1"), &exitCode);
  if (err) *err = readText(errFile);
  return exitCode;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The first line of debian/changelog reads "borvik2 (VERSION) DISTRIBUTION; urgency=...";
// debian/control's source stanza has the Homepage field.
TEST(PackageSources, ChangelogVersionAndHomepageAreTheProjects) {
  const std::string changelog = readText(fs::path(BORVIK_SOURCE_DIR) / "debian/changelog");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(changelog, m, std::regex(R"(^borvik2 \(([^)]+)\) )"))) << changelog.substr(0, 80);
  EXPECT_EQ(m[1].str(), BORVIK_VERSION) << "debian/changelog and project() in CMakeLists.txt disagree";

  const std::string control = readText(fs::path(BORVIK_SOURCE_DIR) / "debian/control");
  ASSERT_TRUE(std::regex_search(control, m, std::regex(R"(\nHomepage: (\S+)\n)")));
  EXPECT_EQ(m[1].str(), BORVIK_HOMEPAGE) << "debian/control and project() in CMakeLists.txt disagree";
}

// The .deb that make deb left in build/deb, unpacked once for the suite as
// dpkg would install it, without running anything of it as root.
class Unpacked : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string arch;
    shell("dpkg --print-architecture", &arch);
    while (!arch.empty() && arch.back() == '\n') arch.pop_back();
    deb_ = new fs::path(fs::path(BORVIK_DEB_DIR) / ("borvik2_" BORVIK_VERSION "_" + arch + ".deb"));
    root_ = new fs::path(headless::scratch("deb-root"));
    log_ = new std::string;
    if (fs::exists(*deb_)) unpackCode_ = shell("dpkg-deb -x " + quoted(*deb_) + " " + quoted(*root_), log_);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
    delete deb_;
    delete log_;
  }
  void SetUp() override {
    if (!fs::exists(*deb_)) GTEST_SKIP() << *deb_ << " is not built (make deb builds it)";
    ASSERT_EQ(unpackCode_, 0) << *log_;
  }
  static fs::path usr() { return *root_ / "usr"; }

  static fs::path* deb_;
  static fs::path* root_;
  static std::string* log_;
  static int unpackCode_;
};
fs::path* Unpacked::deb_ = nullptr;
fs::path* Unpacked::root_ = nullptr;
std::string* Unpacked::log_ = nullptr;
int Unpacked::unpackCode_ = -1;

// The package's fields, the launcher's --version, the metainfo's release and
// the manual page's footer all carry the project's version.
TEST_F(Unpacked, VersionIsTheProjectsEverywhere) {
  std::string fields;
  ASSERT_EQ(shell("dpkg-deb -f " + quoted(*deb_) + " Package Version Section Homepage", &fields), 0) << fields;
  EXPECT_EQ(fields, "Package: borvik2\nVersion: " BORVIK_VERSION "\nSection: games\nHomepage: " BORVIK_HOMEPAGE "\n");

  std::string out, err;
  EXPECT_EQ(shell(quoted(usr() / "games/borvik2") + " --version", &out, &err), 0) << err;
  EXPECT_EQ(out, "borvik2 " BORVIK_VERSION "\n");

  const std::string metainfo = readText(usr() / "share/metainfo/org.borvik2.Borvik2.metainfo.xml");
  EXPECT_NE(metainfo.find("<release version=\"" BORVIK_VERSION "\""), std::string::npos);
  EXPECT_NE(metainfo.find("<url type=\"homepage\">" BORVIK_HOMEPAGE "</url>"), std::string::npos);
  EXPECT_NE(metainfo.find("<project_license>GPL-2.0-or-later</project_license>"), std::string::npos);
  EXPECT_NE(metainfo.find("<screenshot type=\"default\">"), std::string::npos);
}

// A short replay through the unpacked launcher, from a folder holding nothing
// of the game, gives the very outputs of the same replay in the build tree:
// the unpacked programs find each other and the unpacked set.
TEST_F(Unpacked, ReplayPlaysAsTheBuildTreeDoes) {
  const fs::path work = headless::scratch("deb-replay");
  ASSERT_TRUE(writeText(work / "keys.game", "500 space\n+3000 enter\n"));
  const headless::Env env = {{"BORVIK_TIMEOUT_MS", "60000"}};
  struct Run {
    const char* name;
    fs::path launcher;
    std::vector<std::string> extra;
  };
  const Run runs[] = {{"unpacked", usr() / "games/borvik2", {}},
                      {"build", fs::path(BORVIK_BIN_DIR) / "borvik2", {"--data", BORVIK_DATA_DIR}}};
  for (const Run& run : runs) {
    std::vector<std::string> args = {"--headless", std::string("out-") + run.name, "--replay", "keys"};
    args.insert(args.end(), run.extra.begin(), run.extra.end());
    const fs::path log = work / (std::string(run.name) + ".log");
    // The intro plays to its end; the game, past the greeting, runs into the time-out.
    EXPECT_EQ(headless::spawnAndWait(run.launcher, args, work, env, log).exitCode, 124)
        << run.name << ": " << readText(log);
  }
  const auto intro = readTrace(work / "out-unpacked/intro/trace.jsonl");
  const auto game = readTrace(work / "out-unpacked/game/trace.jsonl");
  ASSERT_FALSE(intro.empty());
  ASSERT_FALSE(game.empty());
  EXPECT_EQ(intro.back()["code"], "0");
  EXPECT_EQ(game.back()["code"], "124");
  for (const char* program : {"intro", "game"}) {
    for (const char* file : {"trace.jsonl", "final.txt", "final.attr", "final.png", "speaker.wav"}) {
      const fs::path unpacked = work / "out-unpacked" / program / file;
      ASSERT_TRUE(fs::exists(unpacked)) << unpacked;
      EXPECT_EQ(readBytes(unpacked), readBytes(work / "out-build" / program / file)) << program << "/" << file;
    }
  }
}

// The installed set carries its manifest: the installed launcher checks the
// set at every start, says nothing when it is whole, and refuses a damaged
// file in one line before anything runs.
TEST_F(Unpacked, TheInstalledLauncherChecksTheInstalledSet) {
  installed::expectInstalledSetChecked(usr(), "games/borvik2");
}

// man -l renders each unpacked page without a warning of the formatter; the
// launcher's page names every setting of the window.
TEST_F(Unpacked, ManualPagesRender) {
  const struct {
    const char* page;
    std::vector<std::string> holds;
  } pages[] = {
      {"man6/borvik2.6.gz",
       {"BORVIK_SCALING", "BORVIK_PAUSE_ON_FOCUS_LOSS", "BORVIK_FULLSCREEN", "borvik2-assetkit(1)",
        "Borvik 2 " BORVIK_VERSION}},
      {"man1/borvik2-assetkit.1.gz", {"picture decode", "Borvik 2 " BORVIK_VERSION}},
      {"man1/borvik2-fliplay.1.gz", {"-Snn", "Borvik 2 " BORVIK_VERSION}},
  };
  for (const auto& p : pages) {
    std::string out, err;
    EXPECT_EQ(
        shell("MANWIDTH=100 LC_ALL=C.UTF-8 man --warnings -l " + quoted(usr() / "share/man" / p.page), &out, &err), 0)
        << p.page << ": " << err;
    EXPECT_EQ(err, "") << p.page;
    for (const std::string& text : p.holds) EXPECT_NE(out.find(text), std::string::npos) << p.page << ": " << text;
  }
}

}  // namespace
}  // namespace packagetest
