// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for installed trees: the installed launcher started as it is, and from a copy of the tree with one installed data file damaged.
#pragma once

#include <filesystem>

namespace installed {

namespace fs = std::filesystem;

// The installed set carries its manifest, and the installed launcher checks
// the set at every start: started headless from a folder that holds nothing
// of the game (root/usr, the launcher at usr/launcherInUsr, the game alone
// for a virtual second), it plays with nothing on standard error; from a copy
// of the tree whose installed kel1.kel lost its last byte, it refuses in one
// line that names the file and both sizes, before anything runs. Reports
// each difference as a GoogleTest failure of the calling test.
void expectInstalledSetChecked(const fs::path& usr, const fs::path& launcherInUsr);

}  // namespace installed
