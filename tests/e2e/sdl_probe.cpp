// SPDX-License-Identifier: GPL-2.0-or-later
// A small program on the virtual PC for the window tests: a greeting, then a key wait of the kind asked for.
//
// Argument 1 picks the wait: "greet" (default) reads keys until the space bar;
// "wait" blocks in the BIOS key read until Esc; "poll" tests for a key once a
// vertical retrace (70 Hz), as a frame loop does, until Esc. Argument 2
// "graphics" first shows a still picture in mode 13h, as the menus do;
// "changes" shows it, then after 100 ms makes one of its colours darker (the
// DAC), after 200 ms draws a band over rows 37 to 52 and after 300 ms two
// small boxes whose rows overlap, then waits. "text" stays on the text
// screen: after 100 ms a green line, after 200 ms "PROBE" over part of the
// first line in yellow on blue and a blinking star, the cursor at the start
// of line 5, then waits. "beep"
// sounds 440 Hz for half a second and ends; "keybeep" does so after the space bar.
#include <string>

#include "hosts/window/window.h"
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

// Mode 13h with a still picture: diagonal bands of the default palette's
// bright hues (32 to 103), none of them black, so the picture's edges show.
void showPicture() {
  platform::Regs r;
  r.ax = platform::kModeVga320x200;
  platform::interrupt(0x10, r);
  uint8_t* screen = platform::graphicsWindow();
  for (int y = 0; y < platform::kScreenHeight; ++y)
    for (int x = 0; x < platform::kScreenWidth; ++x)
      screen[y * platform::kScreenWidth + x] = uint8_t(32 + (x + y) / 8 % 72);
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
  const std::string picture = platform::dos::argCount() >= 2 ? platform::dos::arg(2) : "";
  if (picture == "graphics" || picture == "changes") showPicture();
  if (picture == "changes") {
    text::delay(100);
    platform::outPort(platform::kPortDacWriteIndex, 40);
    for (uint8_t v : {20, 10, 30}) platform::outPort(platform::kPortDacData, v);
    text::delay(100);
    uint8_t* screen = platform::graphicsWindow();
    for (int y = 37; y <= 52; ++y)
      for (int x = 0; x < platform::kScreenWidth; ++x)
        screen[y * platform::kScreenWidth + x] = uint8_t(40 + x / 16 % 8);
    text::delay(100);
    for (int y = 101; y <= 117; ++y)
      for (int x = 123; x <= 157; ++x) screen[y * platform::kScreenWidth + x] = uint8_t(44 + x % 3);
    for (int y = 110; y <= 131; ++y)
      for (int x = 201; x <= 250; ++x) screen[y * platform::kScreenWidth + x] = uint8_t(50 + y % 5);
  }
  if (picture == "text") {
    text::delay(100);
    text::setColor(10);
    text::writeLine("A second line, later");
    text::delay(100);
    text::gotoXY(8, 1);
    text::setAttribute(0x1E);
    text::write("PROBE");
    text::gotoXY(30, 3);
    text::setAttribute(0x8E);
    text::write("*");
    text::gotoXY(1, 5);
    text::setAttribute(0x07);
  }
  if (wait == "keybeep") {
    text::writeLine("Press [space] for the tone ...");
    while (text::readKey() != ' ') {
    }
  }
  if (wait == "beep" || wait == "keybeep") {
    text::sound(440);
    text::delay(500);
    text::noSound();
    text::delay(100);
  } else if (wait == "wait") {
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

int main(int argc, char** argv) { return hosts::window::run(argc, argv, "sdl_probe", probeMain); }
