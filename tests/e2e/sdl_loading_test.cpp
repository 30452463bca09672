// SPDX-License-Identifier: GPL-2.0-or-later
// The programs as shipped take SDL into the process only for a window: a headless run maps none of its libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "headless_run.h"

namespace {

namespace fs = std::filesystem;

// The dynamic loader's own account of the libraries it loaded (LD_DEBUG=libs)
// while the program ran as shipped: its standard error. A setting given
// empty is unset.
std::string loadedLibraries(const std::string& program, const support::Env& settings, int& exitCode) {
  const fs::path dir = headless::scratch("sdl-loading-" + program);
  support::Launch launch;
  launch.program = fs::path(BORVIK_BIN_DIR) / program;
  launch.folder = headless::dataDir();
  launch.env = settings;
  launch.env.push_back({"LD_DEBUG", "libs"});
  launch.emptyValuesUnset = true;
  launch.dropBorvikSettings = true;
  launch.stdoutPath = dir / "out.txt";
  launch.stderrPath = dir / "err.txt";
  exitCode = support::run(launch).exitCode;
  return headless::readText(dir / "err.txt");
}

// Headless, the game and the intro run without SDL; asked for a window where
// there is no display, they load SDL (and say there is no display).
TEST(SdlLoading, OnlyAWindowLoadsSdl) {
  if (!headless::haveAssets()) GTEST_SKIP() << "no generated asset set";
  for (const std::string program : {"game", "intro"}) {
    SCOPED_TRACE(program);
    int exitCode = -1;
    const std::string headlessRun = loadedLibraries(
        program, {{"BORVIK_HOST", "headless"}, {"BORVIK_TIMEOUT_MS", "3000"}}, exitCode);
    EXPECT_NE(exitCode, -1);
    // The loader reported (libc is every program's), and SDL was not among what it loaded.
    EXPECT_NE(headlessRun.find("libc.so"), std::string::npos) << headlessRun;
    EXPECT_EQ(headlessRun.find("libSDL2"), std::string::npos) << headlessRun;

    const std::string windowRun = loadedLibraries(
        program, {{"BORVIK_HOST", "sdl"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}}, exitCode);
    EXPECT_NE(exitCode, 0);
    EXPECT_NE(windowRun.find("libSDL2"), std::string::npos) << windowRun;
    EXPECT_NE(windowRun.find("cannot open a window"), std::string::npos) << windowRun;
  }
}

}  // namespace
