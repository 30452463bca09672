// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzing support: a scratch folder, the input written into it, and one run of the virtual PC per input.
#include "fuzz/assets/on_pc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "assets/assets.h"
#include "hosts/headless/headless.h"
#include "platform/pc.h"
#include "screen/screen.h"

namespace fuzzing {

namespace fs = std::filesystem;

namespace {

// The scratch folder, removed when the fuzzer ends.
fs::path Folder;
void removeFolder() {
  std::error_code ignored;
  fs::remove_all(Folder, ignored);
}

}  // namespace

void start() {
  Folder = fs::temp_directory_path() / ("borvik-assets-fuzz-" + std::to_string(getpid()));
  fs::create_directories(Folder);
  fs::current_path(Folder);
  std::atexit(removeFolder);
  setenv("BORVIK_HOST", "headless", 1);
  unsetenv("BORVIK_OUT");
  unsetenv("BORVIK_INPUT");
}

void runOnPc(const uint8_t* data, size_t size, void (*program)()) {
  if (std::FILE* f = std::fopen(kInputName, "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  screen::resetRecords();
  assets::setFileFailures(assets::FileFailures::Ignore);
  char name[] = "fuzz";
  char* argv[] = {name, nullptr};
  hosts::headless::run(1, argv, name, program);
}

}  // namespace fuzzing
