// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for in-process runs: the settings, the working folder and the program handed to the virtual PC.
#include "on_pc.h"

#include <cstdlib>

#include "hosts/headless/headless.h"
#include "platform/pc.h"

namespace headless {
namespace {

// The virtual PC takes a plain function: it calls the test's program through this.
std::function<void()> Program;
void programMain() { Program(); }

}  // namespace

int runInProcess(const fs::path& folder, const std::string& name, const std::vector<std::string>& args,
                 const Env& settings, std::function<void()> program) {
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  for (const auto& [key, value] : settings) setenv(key.c_str(), value.c_str(), 1);
  std::vector<std::string> words{name};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Program = std::move(program);
  const int exitCode = hosts::headless::run(int(words.size()), argv.data(), name.c_str(), programMain);
  Program = nullptr;
  for (const auto& [key, value] : settings) unsetenv(key.c_str());
  fs::current_path(previous);
  return exitCode;
}

}  // namespace headless
