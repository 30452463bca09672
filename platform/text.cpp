// SPDX-License-Identifier: GPL-2.0-or-later
// The text service of the run-time: text attribute, cursor, writing, keys, tone and delay, Ctrl-Break.
//
// It writes straight into text memory at B800h (or through the BIOS character
// output after setDirectVideo(false)) in a window of the whole 80 x 25
// screen, keeps the BIOS cursor where the text ends, and reads keys through
// INT 16h. A noted Ctrl-Break stops the program at the next key read or text
// output with "^C" and exit code 255. Every text write is a trace event, and
// every finished line is copied to standard output.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/internal.h"

namespace platform::text {
namespace {

// The divisor base of the run-time's tone: 1234DCh.
constexpr uint32_t kToneDivisorBase = 1193180;

uint8_t gAttribute = 0x07;
bool gDirectVideo = true;
uint8_t gPendingScan = 0;  // second half of an extended key
bool gHavePendingScan = false;
std::string gStdoutLine;
std::string gLastLine;  // the last line written whole (not empty)
bool gStopping = false;

uint8_t* cell(int column, int row) { return memory::base() + kTextSegment * 16 + (row * kTextColumns + column) * 2; }

void scrollWindowUp() {
  // The BIOS scroll (INT 10h AH=06h): rows move up, the new bottom row is
  // blank in the attribute (in mode 13h: 8 pixel rows of the attribute's colour).
  clock::spend(kBiosCallCostClocks);
  uint8_t* cells = memory::base() + kTextSegment * 16;
  if (video::mode() == kModeVga320x200) {
    uint8_t* px = graphicsWindow();
    constexpr uint32_t kRowBytes = kScreenWidth * 8;
    std::memmove(px, px + kRowBytes, kScreenBytes - kRowBytes);
    std::memset(px + kScreenBytes - kRowBytes, gAttribute, kRowBytes);
    return;
  }
  std::memmove(cells, cells + kTextColumns * 2, (kTextRows - 1) * kTextColumns * 2);
  for (int c = 0; c < kTextColumns; ++c) {
    cell(c, kTextRows - 1)[0] = ' ';
    cell(c, kTextRows - 1)[1] = gAttribute;
  }
}

void newLine(int& row) {
  if (++row < kTextRows) return;
  row = kTextRows - 1;
  scrollWindowUp();
}

void copyToStdout(std::string_view utf8) {
  for (char c : utf8) {
    if (c == '\r') continue;
    if (c == '\n') {
      // A rewound run replaying its keys says again what the terminal already shows.
      if (!clock::catchingUp()) {
        std::fwrite(gStdoutLine.data(), 1, gStdoutLine.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      }
      if (!gStdoutLine.empty()) gLastLine = gStdoutLine;
      gStdoutLine.clear();
    } else {
      gStdoutLine += c;
    }
  }
}

// Puts text on the screen from the cursor on and moves the cursor behind it.
void output(std::string_view cp866) {
  int column = video::cursorColumn();
  int row = video::cursorRow();
  for (char ch : cp866) {
    const uint8_t c = uint8_t(ch);
    switch (c) {
      case 7: break;
      case 8:
        if (column > 0) --column;
        break;
      case 10: newLine(row); break;
      case 13: column = 0; break;
      default:
        if (gDirectVideo) {
          cell(column, row)[0] = c;
          cell(column, row)[1] = gAttribute;
        } else {
          video::setCursor(column, row);
          clock::spend(kBiosCallCostClocks);
          video::writeCharacter(c, gAttribute);
        }
        if (++column == kTextColumns) {
          column = 0;
          newLine(row);
        }
        break;
    }
  }
  clock::spend(uint32_t(cp866.size()) * kTextCharCostClocks);
  video::setCursor(column, row);
}

void traceWrite(std::string_view cp866, bool lineEnd) {
  std::string utf8 = cp866::toUtf8(cp866);
  if (lineEnd) utf8 += '\n';
  trace::event({clock::now(), trace::Text{video::cursorRow() + 1, video::cursorColumn() + 1, gAttribute, utf8}});
  copyToStdout(utf8);
}

// The Ctrl-Break stop: "^C", a line end, exit code 255; the display mode stays.
void checkBreak() {
  if (gStopping || !keyboard::takeCtrlBreak()) return;
  gStopping = true;
  traceWrite("^C", true);
  output("^C\r\n");
  throw ProgramEnd{255};
}

}  // namespace

void reset() {
  gAttribute = 0x07;
  gDirectVideo = true;
  gHavePendingScan = false;
  gPendingScan = 0;
  gStdoutLine.clear();
  gLastLine.clear();
  gStopping = false;
}

void start() {
  if (video::mode() != kModeText80x25) video::setMode(kModeText80x25);
  gAttribute = cell(video::cursorColumn(), video::cursorRow())[1];
}

void flushStdout() {
  if (gStdoutLine.empty()) return;
  gLastLine = gStdoutLine;
  std::fwrite(gStdoutLine.data(), 1, gStdoutLine.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  gStdoutLine.clear();
}

void setColor(uint8_t colour) { gAttribute = colourAttribute(colour, gAttribute); }

void setAttribute(uint8_t attribute) { gAttribute = attribute; }
uint8_t attribute() { return gAttribute; }

// The BIOS scroll of the whole window: blanks in the attribute (in mode 13h, its colour).
void clearScreen() {
  clock::spend(kBiosCallCostClocks);
  if (video::mode() == kModeVga320x200) {
    std::memset(graphicsWindow(), gAttribute, kScreenBytes);
  } else {
    for (int row = 0; row < kTextRows; ++row)
      for (int column = 0; column < kTextColumns; ++column) {
        cell(column, row)[0] = ' ';
        cell(column, row)[1] = gAttribute;
      }
  }
  video::setCursor(0, 0);
}

void gotoXY(int column, int row) {
  if (column < 1 || column > kTextColumns || row < 1 || row > kTextRows) return;
  clock::spend(kBiosCallCostClocks);
  video::setCursor(column - 1, row - 1);
}

void write(std::string_view cp866) {
  checkBreak();
  traceWrite(cp866, false);
  output(cp866);
}

void writeLine(std::string_view cp866) {
  checkBreak();
  traceWrite(cp866, true);
  output(cp866);
  output("\r\n");
}

void setDirectVideo(bool direct) { gDirectVideo = direct; }

bool keyPressed() {
  if (gHavePendingScan) return true;
  Regs r;
  r.ax = 0x0100;
  interrupt(0x16, r);
  return !r.zero;
}

char readKey() {
  checkBreak();
  if (gHavePendingScan) {
    gHavePendingScan = false;
    clock::spend(kTextCharCostClocks);
    return char(gPendingScan);
  }
  Regs r;
  r.ax = 0x0000;
  interrupt(0x16, r);
  checkBreak();
  if (r.al() == 0) {
    gPendingScan = r.ah();
    gHavePendingScan = true;
  }
  return char(r.al());
}

void sound(uint16_t hz) {
  // The divisor must fit the counter's 16 bits: lower tones are not played.
  if (hz <= kToneDivisorBase / 65536) return;
  const uint16_t divisor = uint16_t(kToneDivisorBase / hz);
  // A silent speaker is switched on and channel 2 set to a square wave first;
  // a sounding one only takes the new divisor.
  const uint8_t gate = inPort(kPortSpeakerGate);
  if ((gate & 3) == 0) {
    outPort(kPortSpeakerGate, gate | 3);
    outPort(kPortTimerControl, 0xB6);
  }
  outPort(kPortTimerCounter2, uint8_t(divisor));
  outPort(kPortTimerCounter2, uint8_t(divisor >> 8));
  trace::event({clock::now(), trace::Tone{hz}});
}

void noSound() {
  outPort(kPortSpeakerGate, inPort(kPortSpeakerGate) & 0xFC);
  trace::event({clock::now(), trace::Silence{}});
}

void delay(uint32_t ms) { clock::spend(clock::clocksOfMs(ms)); }

}  // namespace platform::text

namespace platform::host {

std::string lastTextLine() { return text::gLastLine; }

}  // namespace platform::host
