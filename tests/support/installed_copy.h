// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for installed trees: the installed launcher started as it is, and from a copy of the tree with one installed data file damaged.
#pragma once

#include <filesystem>
#include <string>

namespace installed {

namespace fs = std::filesystem;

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

// Starts the launcher of an installed tree (root/usr, the launcher at
// root/usr/launcherInUsr) headless, the game alone for a virtual second, from
// a folder that holds nothing of the game; then the same from a copy of the
// tree whose installed kel1.kel lost its last byte.
SetCheck checkInstalledSet(const fs::path& usr, const fs::path& launcherInUsr);

}  // namespace installed
