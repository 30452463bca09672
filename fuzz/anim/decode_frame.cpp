// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: decodeFrame over an arbitrary body; the first two bytes are the chunk count.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "anim/player.h"
#include "anim/state.h"
#include "hosts/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

const uint8_t* Input = nullptr;
size_t InputSize = 0;

void decodeInput() {
  anim::setVideoMode(platform::kModeVga320x200);
  const uint16_t chunkCount = InputSize >= 2 ? anim::le16(Input) : 0;
  // The body in a buffer of its exact size: a read beyond it is caught.
  const std::vector<uint8_t> body(Input + (InputSize >= 2 ? 2 : InputSize), Input + InputSize);
  anim::decodeFrame(body.data(), uint32_t(body.size()), chunkCount);
  platform::dos::exitProgram(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("BORVIK_HOST", "headless", 1);
  unsetenv("BORVIK_OUT");
  unsetenv("BORVIK_INPUT");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input = data;
  InputSize = size;
  char name[] = "fuzz_decode_frame";
  char* argv[] = {name, nullptr};
  if (hosts::headless::run(1, argv, name, decodeInput) != 0) std::abort();
  return 0;
}
