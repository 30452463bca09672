// SPDX-License-Identifier: GPL-2.0-or-later
// The player's entry: the option scan, the frame buffer, the file and display checks, and the hand-over to playback.
//
// Calls: INT 10h AH=00h set video mode (AL the mode); INT 10h AH=1Bh BX=0000h
// functionality and state information into the 64 bytes at ES:DI (AL=1Bh on
// return), whose first dword points at the static functionality table.
#include "anim/player.h"

#include <string>

#include "anim/state.h"
#include "platform/pc.h"
#include "platform/program_image.h"

namespace anim {

bool UseXms = true;
bool CheckVideoMode = true;
int16_t FramePeriod = -1;
int AnimationFile = -1;
uint8_t* FrameBuffer = nullptr;
const platform::LoadTimeValues kLoadTimeValues{UseXms, CheckVideoMode, FramePeriod, AnimationFile, FrameBuffer};

namespace {

// Names longer than a DOS name with its extension are cut to this length.
constexpr uint8_t kFileNameChars = 13;

constexpr uint8_t kVideoVector = platform::kVideoBiosVector;
// Functionality and state information: the call, its record and the mode bits of its static table.
constexpr uint8_t kVideoStateFunction = 0x1B;
constexpr uint32_t kVideoStateRecordBytes = 64;
constexpr uint32_t kModeTableBytes = 3;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Kept as the game had it: the speed is the third and fourth characters of the argument
// as typed, wherever "-S" stands in it, so -S123 reads 12; the game's command line keeps its meaning.
void readSpeedFromThirdAndFourthCharactersQuirk(const std::string& argument) {
  std::string value = argument.size() > 2 ? argument.substr(2, 2) : std::string();
  if (value.empty() || !isDigit(value[0]) || (value.size() == 2 && !isDigit(value[1])))
    stopWithMessage("ERROR! Can not parse speed '" + value + "'.");
  int n = value[0] - '0';
  if (value.size() == 2) n = n * 10 + (value[1] - '0');
  FramePeriod = int16_t(n * kFineUnitsPerSpeedUnit);
}

// Kept as the game had it: each argument is tested against -D, -N and -S in that order
// anywhere in it, and only the first found takes effect, so -N-D clears UseXms alone.
void applyFirstOptionOnlyQuirk(const std::string& argument) {
  const std::string u = upperCase(argument);
  if (u.find("-D") != std::string::npos)
    UseXms = false;
  else if (u.find("-N") != std::string::npos)
    CheckVideoMode = false;
  else if (u.find("-S") != std::string::npos)
    readSpeedFromThirdAndFourthCharactersQuirk(argument);
}

// Options come first: the scan ends at the first argument that does not begin with "-".
void scanOptions() {
  for (int i = 1; i <= platform::dos::argCount(); ++i) {
    const std::string argument = platform::dos::arg(i);
    if (argument.empty() || argument[0] != '-') return;
    applyFirstOptionOnlyQuirk(argument);
  }
}

// Reads the 128-byte header; a file that cannot deliver it is left to the run-time's check.
void readHeader(FliHeader& header) {
  if (platform::dos::readFile(AnimationFile, header.bytes, kFliHeaderBytes) != kFliHeaderBytes)
    platform::dos::runtimeError(100);
}

}  // namespace

std::string upperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

void stopWithMessage(const std::string& line) {
  platform::text::writeLine(line);
  platform::dos::exitProgram(0);
}

void setVideoMode(uint8_t mode) {
  platform::Regs r;
  r.ax = mode;  // AH = 00h: set video mode
  platform::interrupt(kVideoVector, r);
}

// Asks the video BIOS for its state record, whose first dword points at the static
// functionality table: bit k of byte m / 8 says whether mode m is supported. A BIOS
// that does not answer the call (AL not 1Bh on return) is taken as not supporting it.
bool isVideoModeSupported(uint8_t mode) {
  if (mode > platform::kModeVga320x200) return false;
  static uint8_t* record = static_cast<uint8_t*>(platform::dataSegmentAlloc(kVideoStateRecordBytes));
  std::memset(record, 0, kVideoStateRecordBytes);
  uint32_t address = platform::farAddressOf(record);
  platform::Regs r;
  r.setAh(kVideoStateFunction);
  r.bx = 0;  // implementation type 0
  r.es = uint16_t(address >> 16);
  r.di = uint16_t(address);
  platform::interrupt(kVideoVector, r);
  if (r.al() != kVideoStateFunction) return false;
  const uint8_t* table = platform::farPointer(le16(record + 2), le16(record), kModeTableBytes);
  if (table == nullptr) return false;
  return (table[mode / 8] >> (mode % 8)) & 1;
}

void playClosingAnimation() { playAnimation(CountedString("h1.rvd")); }

void playAnimation(const CountedString& name) {
  FramePeriod = -1;
  scanOptions();
  const std::string fileName(name.view().substr(0, kFileNameChars));

  if (platform::dos::heapLargestFree() < int32_t(kFrameBufferBytes))
    stopWithMessage("ERROR! Can not allocate enough memory to a frame buffer.");
  FrameBuffer = static_cast<uint8_t*>(platform::dos::heapAlloc(kFrameBufferBytes));

  // Read access is all the player needs, so read-only copies of the file play too.
  AnimationFile = platform::dos::openFile(fileName);
  if (AnimationFile < 0) stopWithMessage("ERROR! Can not open file '" + fileName + "'.");

  if (CheckVideoMode && !isVideoModeSupported(platform::kModeVga320x200))
    stopWithMessage("ERROR! Video mode 013h - 320x200x256 colors - is not supported.");
  setVideoMode(platform::kModeVga320x200);

  FliHeader header;
  readHeader(header);
  if (header.bytes[kFliMagicAt] != kFliMagicLow || header.bytes[kFliMagicAt + 1] != kFliMagicHigh) {
    setVideoMode(platform::kModeText80x25);
    stopWithMessage("ERROR! File '" + fileName + "' is of a wrong file type.");
  }

  if (xmsDetect() != 0) UseXms = false;
  if (UseXms) loadXmsStore(header);  // otherwise the file stands on the first frame

  playFrames(header, FramePeriod);
}

}  // namespace anim
