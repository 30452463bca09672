// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: a picture file decoded into a target of the fuzzer's own, into an off-screen block and onto the screen, and its palette.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "assets/assets.h"
#include "fuzz/assets/on_pc.h"
#include "screen/screen.h"

namespace {

void readPicture() {
  // A buffer of exactly the target's size: the sanitizer sees any byte beyond it.
  std::vector<uint8_t> own(size_t(37) * 23);
  screen::DrawTarget = {own.data(), 37, 23};
  assets::loadPicture(fuzzing::kInputName);
  screen::initBlocks();
  uint8_t slot;
  screen::newBlock(slot, 41, 17);
  screen::selectBlock(slot);
  assets::loadPicture(fuzzing::kInputName);
  screen::selectBlock(screen::ScreenSlot);
  assets::loadPicture(fuzzing::kInputName);
  assets::loadPalette(fuzzing::kInputName);
  screen::freeBlock(slot);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::runOnPc(data, size, readPicture);
  return 0;
}
