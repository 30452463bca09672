// SPDX-License-Identifier: GPL-2.0-or-later
// fliplay, the program: plays the FLI file named by its last argument on the virtual PC, with the player's options before it.
#include "anim/fliplay.h"

#include <cstdio>
#include <cstring>

#include "anim/player.h"
#include "platform/pc.h"

namespace anim::fliplay {
namespace {

// After "usage: " and the program's name.
constexpr const char* kUsage =
    " [-D] [-N] [-Snn] FILE\n"
    "\n"
    "Plays an FLI animation (magic AF11h, 320 x 200) full-screen in mode 13h, as the\n"
    "game plays its closing animation, and returns in text mode.\n"
    "\n"
    "  -D     read the frames from the file, not from extended memory\n"
    "  -N     do not ask the BIOS whether mode 13h works\n"
    "  -Snn   a frame period of nn units of 1/70 s (two digits) instead of the file's\n"
    "\n"
    "Options come first; the last argument names the file, of which only the first\n"
    "13 characters are kept, as in the game's player. Only FLI files of 320 x 200\n"
    "play as meant; an FLC is refused as a wrong file type, and 'assetkit animation\n"
    "convert' makes a 320 x 200 FLC into an FLI this plays.\n";

void printUsage(std::FILE* to, const char* argv0) {
  const char* slash = std::strrchr(argv0, '/');
  std::fprintf(to, "usage: %s%s", slash ? slash + 1 : argv0, kUsage);
}

}  // namespace

void programMain() {
  playAnimation(CountedString(platform::dos::arg(platform::dos::argCount())));
  platform::dos::exitProgram(0);
}

int answeredBeforeTheMachine(int argc, char** argv) {
  // Asked for help, or given nothing to play: the usage, before any machine starts.
  if (argc < 2) {
    printUsage(stderr, argv[0]);
    return 1;
  }
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0) {
      printUsage(stdout, argv[0]);
      return 0;
    }
  return -1;
}

}  // namespace anim::fliplay
