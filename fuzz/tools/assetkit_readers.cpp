// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: the asset kit's readers (picture decode, sprite decode, animation describe) over any file.
//
// Each reader either returns or throws the kit's Failure; nothing else may
// happen. A sprite file the reader accepts must come back from the encoder
// byte for byte, but for the one stray byte the reader ignores at the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/files.h"
#include "tools/assetkit/picture_file.h"
#include "tools/assetkit/sprite_file.h"

namespace {

void checkSpritesComeBack(const assetkit::Bytes& file) {
  const std::vector<assetkit::IndexedImage> frames = assetkit::sprites::decode(file, "input");
  const assetkit::Bytes again = assetkit::sprites::encode(frames, "input");
  if (again.size() > file.size() || file.size() - again.size() > 1 ||
      (!again.empty() && std::memcmp(again.data(), file.data(), again.size()) != 0))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const assetkit::Bytes file(data, data + size);
  try {
    assetkit::picture::decode(file, "input");
  } catch (const assetkit::Failure&) {
  }
  try {
    checkSpritesComeBack(file);
  } catch (const assetkit::Failure&) {
  }
  try {
    assetkit::animation::describe(file, "input");
  } catch (const assetkit::Failure&) {
  }
  return 0;
}
