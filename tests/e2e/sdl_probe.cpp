// A small program on the virtual PC for the window tests: a greeting, then a key wait of the kind asked for.
//
// Argument 1 picks the wait: "greet" (default) reads keys until the space bar;
// "wait" blocks in the BIOS key read until Esc; "poll" tests for a key once a
// vertical retrace (70 Hz), as a frame loop does, until Esc.
#include <string>

#include "platform/pc.h"

namespace {

constexpr char kEsc = 27;

// Waits for the start of the next vertical retrace by polling the input status port.
void waitRetrace() {
  while (platform::inPort(platform::kPortInputStatus1) & platform::kInputStatusRetraceBit) {
  }
  while (!(platform::inPort(platform::kPortInputStatus1) & platform::kInputStatusRetraceBit)) {
  }
}

void probeMain() {
  namespace text = platform::text;
  const std::string wait = platform::dos::argCount() >= 1 ? platform::dos::arg(1) : "greet";
  text::clearScreen();
  text::setColor(14);
  text::writeLine("Window probe");
  text::setColor(3);
  text::writeLine(platform::cp866::fromUtf8("Проверка окна"));
  text::setColor(7);
  if (wait == "wait") {
    text::writeLine("Press [esc] to end ...");
    while (text::readKey() != kEsc) {
    }
  } else if (wait == "poll") {
    text::writeLine("Press [esc] to end ...");
    for (;;) {
      waitRetrace();
      if (text::keyPressed() && text::readKey() == kEsc) break;
    }
  } else {
    text::writeLine("Press [space] for begin ...");
    while (text::readKey() != ' ') {
    }
  }
  text::writeLine("Bye");
}

}  // namespace

int main(int argc, char** argv) { return platform::run(argc, argv, "sdl_probe", probeMain); }
