// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for installed trees: the installed launcher started as it is, and from a copy of the tree with one installed data file damaged.
#include "installed_copy.h"

#include "headless_run.h"

namespace installed {

namespace {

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

}  // namespace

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

}  // namespace installed
