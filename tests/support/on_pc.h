// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for in-process runs: a test's own program run on the virtual PC inside the test process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "headless_run.h"

namespace headless {

// Runs program on the virtual PC in this process, named name with the
// arguments args, from folder and with the settings: the settings are set for
// the run and removed after it, and the working folder is put back. Returns
// the program's exit code.
int runInProcess(const fs::path& folder, const std::string& name, const std::vector<std::string>& args,
                 const Env& settings, std::function<void()> program);

}  // namespace headless
