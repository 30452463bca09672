// SPDX-License-Identifier: GPL-2.0-or-later
// Test program of the Windows tree (not shipped): the spawner's command line reaches a program's argv as it was given.
//
//   spawn_probe.exe            starts itself with each case's arguments and checks what it got back; exit code 0
//                              when every case came back whole, 1 otherwise (one line a case that did not)
//   spawn_probe.exe echo ...   writes each argument in hexadecimal, one a line
#include <cstdio>
#include <string>
#include <vector>

#include "tools/support/files.h"
#include "tools/support/spawn.h"
#include "tools/support/system.h"

namespace {

namespace fs = std::filesystem;

std::string hex(const std::string& text) {
  std::string out;
  char digits[3];
  for (unsigned char c : text) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    out += digits;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "echo") {
    for (int i = 2; i < argc; ++i) std::printf("%s\n", hex(argv[i]).c_str());
    return 0;
  }
  // The C runtime's rules: spaces and tabs split, quotes group, backslashes
  // are plain unless they stand before a quote.
  const std::vector<std::vector<std::string>> cases = {
      {"plain"},
      {"two words", "\ttab"},
      {""},
      {"a \"quoted\" word", "\""},
      {"C:\\Program Files\\", "trailing\\\\", "\\\\server\\share"},
      {"back\\\"quote", "\\\\\"", "x\\"},
      {"Spiele \xc3\x96", "\xd0\x96\xd0\xb8\xd0\xb2\xd0\xbe\xd0\xb9", "-S12"},
  };
  const fs::path self = support::ownProgram(argv[0]);
  const fs::path out = support::tempFolder() / "spawn-probe.txt";
  int failed = 0;
  for (const auto& args : cases) {
    support::Launch launch;
    launch.program = self;
    launch.args = {"echo"};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.stdoutPath = out;
    const support::Ended ended = support::run(launch);
    std::string expected;
    for (const std::string& a : args) expected += hex(a) + "\r\n";
    const std::string got = support::readText(out);
    if (ended.exitCode != 0 || got != expected) {
      std::printf("case %s: exit code %d, got\n%s\n", hex(args.front()).c_str(), ended.exitCode, got.c_str());
      ++failed;
    }
  }
  std::error_code error;
  fs::remove(out, error);
  std::printf("%d cases, %d came back otherwise\n", int(cases.size()), failed);
  return failed == 0 ? 0 : 1;
}
