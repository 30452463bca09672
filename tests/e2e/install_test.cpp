// SPDX-License-Identifier: GPL-2.0-or-later
// Installation: the build tree installed into a scratch root, every file in place; the installed launcher plays.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "tests/support/headless_run.h"
#include "tests/support/installed_copy.h"
#include "tools/support/spawn.h"

namespace installtest {
namespace {

namespace fs = std::filesystem;
using headless::Event;
using headless::readBytes;
using headless::readText;
using headless::readTrace;
using headless::scratch;
using headless::writeText;

constexpr const char* kAppId = "org.borvik2.Borvik2";
constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

// Runs a shell command; its exit code, with stdout and stderr together in *output.
int shell(const std::string& command, std::string* output = nullptr) {
  int code = -1;
  std::string text = support::shellOutput(command + " 2>&1", &code);
  if (output) *output = std::move(text);
  return code;
}

bool haveTool(const char* name) { return shell(std::string("command -v ") + name + " >/dev/null") == 0; }

// The build tree installed once for the suite under <root>/usr, as a package
// build would stage it: DESTDIR=<root>, prefix /usr.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(scratch("install"));
    installLog_ = new std::string;
    installCode_ = shell(
        "DESTDIR='" + root_->string() + "' '" BORVIK_CMAKE_COMMAND "' --install '" BORVIK_BUILD_DIR "' --prefix /usr",
        installLog_);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
    delete installLog_;
  }
  void SetUp() override { ASSERT_EQ(installCode_, 0) << *installLog_; }

  static fs::path usr() { return *root_ / "usr"; }

  static fs::path* root_;
  static std::string* installLog_;
  static int installCode_;
};
fs::path* Installed::root_ = nullptr;
std::string* Installed::installLog_ = nullptr;
int Installed::installCode_ = -1;

std::set<std::string> gameFilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto ext = entry.path().extension();
    if (ext == ".kel" || ext == ".rvd") names.insert(entry.path().filename().string());
  }
  return names;
}

TEST_F(Installed, EveryFileInItsPlace) {
  for (const char* program : {"borvik2", "borvik2-fliplay", "borvik2-assetkit"}) {
    EXPECT_EQ(access((usr() / "bin" / program).c_str(), X_OK), 0) << program;
  }
  // The tools' own names are too generic for a shared folder of programs.
  for (const char* program : {"fliplay", "assetkit"}) {
    EXPECT_FALSE(fs::exists(usr() / "bin" / program)) << program;
  }
  // The two programs the launcher starts stay off the path.
  for (const char* program : {"game", "intro"}) {
    EXPECT_EQ(access((usr() / "lib" / "borvik2" / program).c_str(), X_OK), 0) << program;
    EXPECT_FALSE(fs::exists(usr() / "bin" / program)) << program;
  }
  // The installed set is the generated one and its manifest, byte for byte, and nothing else.
  const fs::path data = usr() / "share" / "borvik2";
  auto generated = gameFilesIn(BORVIK_DATA_DIR);
  EXPECT_EQ(generated.size(), 26u);
  ASSERT_EQ(gameFilesIn(data), generated);
  generated.insert("borvik2.manifest");
  for (const auto& entry : fs::directory_iterator(data)) {
    EXPECT_TRUE(generated.count(entry.path().filename().string())) << entry.path();
  }
  for (const auto& name : generated) {
    EXPECT_EQ(readBytes(data / name), readBytes(fs::path(BORVIK_DATA_DIR) / name)) << name;
  }
  for (const fs::path& p :
       {usr() / "share/applications" / (std::string(kAppId) + ".desktop"),
        usr() / "share/metainfo" / (std::string(kAppId) + ".metainfo.xml"), usr() / "share/man/man6/borvik2.6",
        usr() / "share/man/man1/borvik2-fliplay.1", usr() / "share/man/man1/borvik2-assetkit.1",
        usr() / "share/doc/borvik2/README.md", usr() / "share/doc/borvik2/fidelity.md"}) {
    EXPECT_TRUE(fs::is_regular_file(p)) << p;
  }
}

// From a folder that holds nothing of the game, the launcher finds the
// installed programs and set: the intro plays to its end (exit code 0) and the
// game, past the greeting, reads its title pictures until the time-out.
TEST_F(Installed, LauncherPlaysFromElsewhere) {
  const fs::path work = *root_ / "elsewhere";
  fs::create_directories(work);
  writeText(work / "keys.game", "500 space\n");
  const int code = headless::spawnAndWait(usr() / "bin" / "borvik2", {"--headless", "out", "--replay", "keys"}, work,
                                          {{"BORVIK_TIMEOUT_MS", "60000"}})
                       .exitCode;
  EXPECT_EQ(code, 124);

  const auto intro = readTrace(work / "out" / "intro" / "trace.jsonl");
  const auto game = readTrace(work / "out" / "game" / "trace.jsonl");
  ASSERT_FALSE(intro.empty());
  ASSERT_FALSE(game.empty());
  EXPECT_EQ(intro.back().ev, "exit");
  EXPECT_EQ(intro.back()["code"], "0");
  EXPECT_EQ(game.back()["code"], "124");
  std::set<std::string> opened;
  for (const auto* trace : {&intro, &game}) {
    for (const Event& e : *trace) {
      if (e.ev != "open") continue;
      EXPECT_EQ(e["ok"], "true") << e["name"];
      opened.insert(e["name"]);
    }
  }
  for (const char* name : {"lumora7.rvd", "lumora2.rvd", "kel1.kel", "kel2.kel"}) {
    EXPECT_TRUE(opened.count(name)) << name;
  }
}

// The installed set carries its manifest: the installed launcher checks the
// set at every start, says nothing when it is whole, and refuses a damaged
// file in one line before anything runs.
TEST_F(Installed, TheInstalledLauncherChecksTheInstalledSet) {
  installed::expectInstalledSetChecked(usr(), "bin/borvik2");
}

// Each icon is an N x N picture, transparent at its corners and opaque at the
// hero's middle. Where the square holds the hero at least once, it is the
// hero's first frame cut to its visible pixels, scaled by ImageMagick's
// nearest-neighbour sampling and centred on a transparent square.
TEST_F(Installed, IconsAreTheHeroScaledOntoTransparentSquares) {
  if (!haveTool("convert") || !haveTool("compare")) GTEST_SKIP() << "ImageMagick is not installed";
  const fs::path hero = *root_ / "hero";
  std::string log;
  ASSERT_EQ(shell("'" + (usr() / "bin/borvik2-assetkit").string() + "' sprites decode '" +
                      (fs::path(BORVIK_DATA_DIR) / "kel15.kel").string() + "' '" + hero.string() + "'",
                  &log),
            0)
      << log;
  const std::string frame = (hero / "frame01.png").string();
  std::string box;
  ASSERT_EQ(shell("convert '" + frame + "' -trim +repage -format '%w %h' info:", &box), 0) << box;
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(box.c_str(), "%d %d", &width, &height), 2) << box;

  for (const int size : kIconSizes) {
    const std::string square = std::to_string(size) + "x" + std::to_string(size);
    const std::string icon = (usr() / "share/icons/hicolor" / square / "apps/borvik2.png").string();
    std::string facts;
    ASSERT_EQ(shell("convert '" + icon + "' -format '%w %h %[fx:p{0,0}.a] %[fx:p{w-1,h-1}.a] %[fx:p{w/2,h/2}.a]' info:",
                    &facts),
              0)
        << facts;
    EXPECT_EQ(facts, std::to_string(size) + " " + std::to_string(size) + " 0 0 1") << square;

    const int scale = size / std::max(width, height);
    if (scale < 1) continue;  // thinned, not magnified
    const std::string expected = (hero / (square + ".png")).string();
    ASSERT_EQ(shell("convert '" + frame + "' -trim +repage -sample " + std::to_string(scale * 100) +
                    "% -background none -gravity center -extent " + square + " '" + expected + "'"),
              0);
    std::string differing;
    shell("compare -metric AE '" + icon + "' '" + expected + "' null:", &differing);
    EXPECT_EQ(differing, "0") << square << ": pixels unlike ImageMagick's scaling";
  }
}

// The desktop entry, the metainfo and the man page pass their own checkers.
TEST_F(Installed, DesktopEntryMetainfoAndManPageValidate) {
  const std::string desktop = readText(usr() / "share/applications" / (std::string(kAppId) + ".desktop"));
  EXPECT_NE(desktop.find("\nExec=borvik2\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nIcon=borvik2\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nCategories=Game;ActionGame;\n"), std::string::npos);
  // The windows' class, by which a taskbar matches them to the entry.
  EXPECT_NE(desktop.find("\nStartupWMClass=" + std::string(kAppId) + "\n"), std::string::npos);

  struct Check {
    const char* tool;
    std::string command;
  };
  const Check checks[] = {
      {"desktop-file-validate",
       "desktop-file-validate '" + (usr() / "share/applications" / (std::string(kAppId) + ".desktop")).string() + "'"},
      {"appstreamcli", "appstreamcli validate --no-net '" +
                           (usr() / "share/metainfo" / (std::string(kAppId) + ".metainfo.xml")).string() + "'"},
      // groff prints every warning of the man macros to stderr.
      {"groff", "groff -man -Tutf8 -ww -z '" + (usr() / "share/man/man6/borvik2.6").string() + "' '" +
                    (usr() / "share/man/man1/borvik2-fliplay.1").string() + "' '" +
                    (usr() / "share/man/man1/borvik2-assetkit.1").string() + "'"},
  };
  int ran = 0;
  for (const Check& c : checks) {
    if (!haveTool(c.tool)) continue;
    ++ran;
    std::string report;
    EXPECT_EQ(shell(c.command, &report), 0) << c.tool << ":\n" << report;
    if (std::string_view(c.tool) != "appstreamcli") {
      EXPECT_EQ(report, "") << c.tool;
    }
  }
  if (ran == 0) GTEST_SKIP() << "none of desktop-file-validate, appstreamcli, groff is installed";
}

}  // namespace
}  // namespace installtest
