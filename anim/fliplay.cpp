// fliplay: plays the FLI file named by its last argument on the virtual PC, with the player's options before it.
#include <string>

#include "anim/player.h"
#include "platform/pc.h"

namespace {

void fliplayMain() {
  const int count = platform::dos::argCount();
  if (count == 0) {
    platform::text::writeLine("Usage: fliplay [-D] [-N] [-Snn] file.fli");
    platform::dos::exitProgram(1);
  }
  anim::playAnimation(anim::CountedString(platform::dos::arg(count)));
  platform::dos::exitProgram(0);
}

}  // namespace

int main(int argc, char** argv) { return platform::run(argc, argv, "fliplay", fliplayMain); }
