// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for in-process runs: the settings, the working folder, the standard streams and the program handed to the virtual PC.
#include "on_pc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "hosts/headless/headless.h"
#include "platform/pc.h"

extern char** environ;

namespace headless {
namespace {

// The virtual PC takes a plain function: it calls the test's program through this.
std::function<void()> Program;
void programMain() { Program(); }

// The BORVIK_ settings of this process, removed for the life of the object and then put back.
class OwnSettingsAside {
 public:
  OwnSettingsAside() {
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const size_t equals = entry.find('=');
      if (entry.rfind("BORVIK_", 0) == 0 && equals != std::string::npos)
        saved_.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
    for (const auto& [name, value] : saved_) unsetenv(name.c_str());
  }
  ~OwnSettingsAside() {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  OwnSettingsAside(const OwnSettingsAside&) = delete;
  OwnSettingsAside& operator=(const OwnSettingsAside&) = delete;

 private:
  Env saved_;
};

// Sends a standard stream into a file for the life of the object.
class Capture {
 public:
  Capture(int stream, const fs::path& file) : stream_(stream) {
    std::fflush(nullptr);
    saved_ = dup(stream_);
    const int f = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (f >= 0) {
      dup2(f, stream_);
      close(f);
    }
  }
  ~Capture() {
    std::fflush(nullptr);
    dup2(saved_, stream_);
    close(saved_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

 private:
  int stream_;
  int saved_;
};

}  // namespace

Result runInProcess(std::function<void()> program, const InProcess& run) {
  const fs::path dir = scratch("run");
  Result r;
  r.out = (dir / "out").string();
  Env settings{{"BORVIK_HOST", "headless"}, {"BORVIK_OUT", r.out}};
  if (!run.script.empty()) {
    writeText(dir / "input.txt", run.script);
    settings.push_back({"BORVIK_INPUT", (dir / "input.txt").string()});
  }
  settings.insert(settings.end(), run.env.begin(), run.env.end());
  for (const auto& [name, value] : settings)
    if (name == "BORVIK_OUT") r.out = value;

  std::vector<std::string> words{run.name};
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const fs::path previous = fs::current_path();
  {
    const OwnSettingsAside aside;
    for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
    if (!run.folder.empty()) fs::current_path(run.folder);
    Program = std::move(program);
    {
      const Capture out(1, dir / "stdout.txt");
      const Capture err(2, dir / "stderr.txt");
      r.exitCode = hosts::headless::run(int(words.size()), argv.data(), run.name.c_str(), programMain);
    }
    Program = nullptr;
    fs::current_path(previous);
    for (const auto& [name, value] : settings) unsetenv(name.c_str());
  }
  r.stdoutText = readText(dir / "stdout.txt");
  r.stderrText = readText(dir / "stderr.txt");
  // Failures inside the program were reported into the caught output: show them.
  if (::testing::Test::HasFailure()) std::fputs((r.stdoutText + r.stderrText).c_str(), stdout);
  readOutputs(r);
  return r;
}

}  // namespace headless
