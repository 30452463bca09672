// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for installed trees: the installed launcher started as it is, and from a copy of the tree with one installed data file damaged.
#include "installed_copy.h"

#include <gtest/gtest.h>

#include <string>

#include "headless_run.h"

namespace installed {

namespace {

// How the installed launcher started: its exit code, its standard error, and
// whether a program of it ran (left its output folder).
struct Start {
  int exitCode = -1;
  std::string err;
  bool ran = false;
};

struct SetCheck {
  Start whole;    // the tree as installed
  Start damaged;  // a copy of it with damagedFile one byte short
  fs::path damagedFile;
};

Start start(const fs::path& launcher, const std::string& name) {
  const fs::path work = headless::scratch(name);
  headless::writeText(work / "keys.game", "100 space\n");
  Start s;
  s.exitCode = headless::spawnAndWait(launcher, {"--headless", "out", "--no-intro", "--replay", "keys"}, work,
                                      {{"BORVIK_TIMEOUT_MS", "1000"}}, work / "stdout.txt", work / "stderr.txt")
                   .exitCode;
  s.err = headless::readText(work / "stderr.txt");
  s.ran = fs::exists(work / "out" / "game" / "trace.jsonl");
  return s;
}

SetCheck checkInstalledSet(const fs::path& usr, const fs::path& launcherInUsr) {
  SetCheck check;
  check.whole = start(usr / launcherInUsr, "installed-whole");

  const fs::path copy = headless::scratch("installed-copy") / "usr";
  fs::copy(usr, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  check.damagedFile = copy / "share" / "borvik2" / "kel1.kel";
  std::error_code error;
  const uintmax_t bytes = fs::file_size(check.damagedFile, error);
  if (!error && bytes > 0) fs::resize_file(check.damagedFile, bytes - 1, error);
  check.damaged = start(copy / launcherInUsr, "installed-damaged");
  return check;
}

}  // namespace

void expectInstalledSetChecked(const fs::path& usr, const fs::path& launcherInUsr) {
  const SetCheck check = checkInstalledSet(usr, launcherInUsr);
  EXPECT_TRUE(fs::is_regular_file(usr / "share/borvik2/borvik2.manifest"));
  EXPECT_EQ(check.whole.exitCode, 124) << check.whole.err;
  EXPECT_EQ(check.whole.err, "");
  EXPECT_TRUE(check.whole.ran);
  EXPECT_EQ(check.damaged.exitCode, 2);
  EXPECT_EQ(check.damaged.err, "borvik2: " + check.damagedFile.lexically_normal().string() + " is damaged: " +
                                   std::to_string(fs::file_size(check.damagedFile)) + " bytes, the game's has " +
                                   std::to_string(fs::file_size(check.damagedFile) + 1) + "\n");
  EXPECT_FALSE(check.damaged.ran);
}

}  // namespace installed
