// SPDX-License-Identifier: GPL-2.0-or-later
// Display mode, DAC upload and the tick-paced palette fades.
//
// Models its work through the video BIOS (INT 10h AX=1A00h display
// combination code, AH=00h set mode, AH=12h BL=30h scan-line select), the DAC
// write index 3C8h and data 3C9h, the retrace bit of input status 3DAh, and the
// BIOS tick count at 0040:006Ch.
#include <cstdint>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/program_image.h"
#include "screen/screen.h"

namespace screen {

Palette CurrentPalette;
int32_t LastFadeTick = 0;
const platform::LoadTimeValues kLoadTimeValues{CurrentPalette, LastFadeTick};

namespace {

constexpr uint8_t kVideoInterrupt = platform::kVideoBiosVector;
constexpr uint16_t kReadDisplayCombination = 0x1A00;
constexpr uint8_t kDisplayCombinationSupported = 0x1A;
constexpr uint8_t kSelectScanLines = 0x12;
constexpr uint8_t kSelectScanLinesSubfunction = 0x30;
constexpr uint8_t kScanLines400 = 0x02;

constexpr int kDacHalfBytes = platform::kDacBytes / 2;  // 128 colours of red, green, blue
constexpr int kFadeSteps = 64;
constexpr int kFadeShift = 6;  // dividing by kFadeSteps

void setMode(uint8_t mode) {
  platform::Regs r;
  r.ax = mode;  // AH=00h set mode
  platform::interrupt(kVideoInterrupt, r);
}

void waitForRetrace() {
  while ((platform::inPort(platform::kPortInputStatus1) & platform::kInputStatusRetraceBit) == 0) {
  }
}

// Within a day the tick count only grows; a count below the one of the last
// step means the count went back to 0 at midnight, and that a tick has passed.
bool tickPassedSince(int32_t lastTick, uint32_t count) { return count != uint32_t(lastTick); }

// One step of a fade: the Palette scaled by step/64, shown at the next tick.
void fadeStep(int step) {
  uint8_t table[platform::kDacBytes];
  for (int i = 0; i < platform::kDacBytes; ++i)
    table[i] = uint8_t(uint16_t(CurrentPalette.rgb[i] * step) >> kFadeShift);
  // Quirk: every fade shares LastFadeTick, so a fade's first step goes at once
  // when a tick has passed since the last step of the previous fade.
  while (!tickPassedSince(LastFadeTick, platform::biosTickCount())) {
  }
  LastFadeTick = int32_t(platform::biosTickCount());
  uploadDac(table);
}

}  // namespace

bool openGraphics() {
  platform::Regs r;
  r.ax = kReadDisplayCombination;
  platform::interrupt(kVideoInterrupt, r);
  if (r.al() != kDisplayCombinationSupported) return false;
  setMode(platform::kModeVga320x200);
  setBlackPalette();
  return true;
}

void closeGraphics() {
  setMode(platform::kModeText80x25);
  platform::Regs r;
  r.setAh(kSelectScanLines);
  r.setAl(kScanLines400);
  r.setBl(kSelectScanLinesSubfunction);
  platform::interrupt(kVideoInterrupt, r);
}

// Two halves, each begun at a vertical retrace; interrupts stay off from the
// first retrace wait to the last byte. Quirk: so each fade step shows as two
// changes of the picture, at two retraces.
void uploadDac(const uint8_t (&table)[768]) {
  platform::outPort(platform::kPortDacWriteIndex, 0);
  for (int half = 0; half < 2; ++half) {
    platform::disableInterrupts();
    waitForRetrace();
    platform::outPortBlock(platform::kPortDacData, table + half * kDacHalfBytes, kDacHalfBytes);
  }
  platform::enableInterrupts();
}

void setBlackPalette() {
  static constexpr uint8_t kBlack[platform::kDacBytes] = {};
  uploadDac(kBlack);
}

void setPalette() { uploadDac(CurrentPalette.rgb); }

void fadeIn() {
  for (int step = 1; step <= kFadeSteps; ++step) fadeStep(step);
}

void fadeOut() {
  for (int step = kFadeSteps; step >= 1; --step) fadeStep(step);
}

}  // namespace screen
