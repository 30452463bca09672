// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: a sprite file loaded, every frame drawn across each edge of a target of the fuzzer's own and of the screen, and freed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "assets/assets.h"
#include "fuzz/assets/on_pc.h"
#include "screen/screen.h"

namespace {

constexpr uint16_t kOwnWidth = 29, kOwnHeight = 13;

// Places that put a frame of w x h just across, on and beyond each edge of a
// W x H target, and past the ends of the coordinates.
void drawAround(const assets::SpriteFrame* frame, int32_t w, int32_t h) {
  const int32_t W = screen::DrawTarget.width, H = screen::DrawTarget.height;
  const int32_t xs[] = {-w - 1, -w, -w + 1, -1, 0, 1, W / 2, W - w, W - 1, W, -32768, 32767};
  const int32_t ys[] = {-h, -h + 1, 0, H / 2, H - h, H - 1, H, -32768, 32767};
  for (int32_t x : xs)
    for (int32_t y : ys) assets::drawSprite(frame, int16_t(x), int16_t(y));
}

void loadAndDraw() {
  assets::SpriteSet set;
  assets::loadSpriteSet(set, fuzzing::kInputName);
  std::vector<uint8_t> own(size_t(kOwnWidth) * kOwnHeight);
  for (int i = 1; i <= set.count; ++i) {
    // The frame's own head where its block holds one; drawing never trusts it.
    const int32_t w = set.sizes[i] >= 4 ? set.frames[i]->width() : 3;
    const int32_t h = set.sizes[i] >= 4 ? set.frames[i]->height() : 3;
    screen::DrawTarget = {own.data(), kOwnWidth, kOwnHeight};
    drawAround(set.frames[i], w, h);
    screen::initBlocks();
    drawAround(set.frames[i], w, h);
  }
  assets::freeSpriteSet(set);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::runOnPc(data, size, loadAndDraw);
  return 0;
}
