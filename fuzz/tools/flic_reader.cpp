// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: the asset kit's FLIC reader (describe, decode) and the conversion into the game's FLI, over any file.
//
// The reader either returns or throws the kit's Failure; nothing else may
// happen. Every picture it hands out has the header's size. A 320 x 200 file it
// converts must come back from the reader as the pictures it converted, the
// ring frame showing the first again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/assetkit/animation_convert.h"
#include "tools/assetkit/files.h"
#include "tools/assetkit/flic_file.h"

namespace {

// Conversions cost a search for the smallest chunks a frame: kept to short files.
constexpr size_t kLargestConvertedFrames = 16;

void checkConversion(const assetkit::Bytes& file) {
  const assetkit::convert::Converted c = assetkit::convert::toGameFli(file, "input", std::nullopt);
  size_t n = 0;
  assetkit::flic::decode(c.fli, "output", [&](const assetkit::flic::Picture& p) {
    const assetkit::animation::Picture shown{p.image, assetkit::narrowRgb(p.palette)};
    if (assetkit::convert::digestOf(shown) != c.pictureDigests[n % c.pictureDigests.size()]) std::abort();
    ++n;
  });
  if (n != c.pictureDigests.size() + 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const assetkit::Bytes file(data, data + size);
  try {
    const assetkit::flic::Info info = assetkit::flic::describe(file, "input");
    if (!assetkit::flic::whyNotDecodable(info, file).empty()) return 0;
    size_t pictures = 0;
    assetkit::flic::decode(file, "input", [&](const assetkit::flic::Picture& p) {
      if (p.image.width != info.width || p.image.height != info.height ||
          p.image.pixels.size() != size_t(info.width) * info.height)
        std::abort();
      ++pictures;
    });
    if (pictures != (info.kind == assetkit::flic::Kind::OldCel ? 1 : info.frames.size())) std::abort();
    if (info.width == 320 && info.height == 200 && info.frames.size() <= kLargestConvertedFrames) checkConversion(file);
  } catch (const assetkit::Failure&) {
  }
  return 0;
}
