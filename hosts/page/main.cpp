// SPDX-License-Identifier: GPL-2.0-or-later
// The web build's one program module: runs the intro or the game, as its first argument says, from the packaged data folder.
//
// The page makes a fresh module for each program of a session, so each starts
// from a clean machine, as on the PC; the program's exit code and the text
// screen's last lines go to the page's Module.onProgramEnd.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "hosts/page/page.h"
#include "intro/intro.h"

namespace {

// Where the page's file system holds the asset set (the programs' current folder).
constexpr const char* kDataFolder = "/data";

// The JavaScript inside EM_JS is not C++: clang-format leaves it as written.
// clang-format off
EM_JS(void, reportEnd, (int exitCode), {
  if (Module.onProgramEnd) Module.onProgramEnd(exitCode, Module.borvikLastLines || "");
  // clang-format on
});

}  // namespace

int main(int argc, char** argv) {
  const std::string_view program = argc > 1 ? argv[1] : "";
  if (program != "intro" && program != "game") {
    std::fprintf(stderr, "expected the program to run: intro or game\n");
    reportEnd(2);
    return 2;
  }
  if (chdir(kDataFolder) != 0) {
    std::fprintf(stderr, "no data folder %s\n", kDataFolder);
    reportEnd(2);
    return 2;
  }
  // The program sees its own name and the arguments after the selector.
  std::vector<char*> args{argv[1]};
  args.insert(args.end(), argv + 2, argv + argc);
  args.push_back(nullptr);
  const int code = program == "intro" ? hosts::page::run(int(args.size() - 1), args.data(), "intro", intro::introMain)
                                      : hosts::page::run(int(args.size() - 1), args.data(), "game", game::gameMain);
  reportEnd(code);
  return code;
}
