// SPDX-License-Identifier: GPL-2.0-or-later
// FLIC animations of other tools made into the FLI the game plays as its closing animation.
#include "tools/assetkit/animation_convert.h"

#include <algorithm>
#include <cmath>

#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/game_readers.h"

namespace assetkit::convert {
namespace {

constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr double kGameFramesPerSecond = 70.0;

}  // namespace

uint64_t digestOf(const animation::Picture& p) {
  uint64_t h = kFnvOffset;
  for (uint8_t v : p.image.pixels) h = (h ^ v) * kFnvPrime;
  for (uint8_t v : p.palette) h = (h ^ v) * kFnvPrime;
  return h;
}

uint16_t gameSpeed(const flic::Info& info, const std::string& name) {
  const bool fli = info.kind == flic::Kind::Fli;
  const double units = fli ? info.speed : std::round(info.speed * kGameFramesPerSecond / 1000.0);
  const std::string stated = fli ? std::to_string(info.speed) + " seventieths of a second"
                                 : std::to_string(info.speed) + " ms";
  if (units > 0xFFFF) fail(name, "speed " + stated + " is more than the FLI's 65535 seventieths of a second");
  if (units == 0)
    fail(name, "speed " + stated +
                   " would show every picture at once: give --speed N, 1 to 65535 seventieths of a second a "
                   "picture (5 is about 71 ms)");
  return uint16_t(units);
}

Converted toGameFli(const Bytes& file, const std::string& name, std::optional<uint16_t> speed) {
  const flic::Info info = flic::describe(file, name);
  if (info.kind == flic::Kind::OldCel) fail(name, "an old Animator cel is a still picture, not an animation");
  if (info.width != animation::kWidth || info.height != animation::kHeight)
    fail(name, std::to_string(info.width) + " x " + std::to_string(info.height) +
                   ": the game's closing animation must be 320 x 200");
  if (const std::string why = flic::whyNotDecodable(info, file); !why.empty()) fail(name, why);
  const size_t frames = std::min<size_t>(info.frameCount, info.frames.size());
  if (frames == 0)
    fail(name, "holds no frame to convert (the header says " + std::to_string(info.frameCount) + ", the file has " +
                   std::to_string(info.frames.size()) + ")");
  animation::Encoder encoder(speed ? *speed : gameSpeed(info, name), name);
  Converted out;
  size_t decoded = 0;
  flic::decode(file, name, [&](const flic::Picture& p) {
    if (decoded++ >= frames) return;
    const animation::Picture picture{p.image, narrowRgb(p.palette)};
    encoder.add(picture);
    out.pictureDigests.push_back(digestOf(picture));
  });
  out.fli = encoder.finish();
  return out;
}

void checkGamePlays(const Converted& converted, const std::string& name) {
  animation::describe(converted.fli, name);
  const std::vector<uint64_t>& want = converted.pictureDigests;
  size_t shown = 0;
  game::playFrames(converted.fli, name, [&](const animation::Picture& p) {
    const uint64_t expected = want[shown % want.size()];
    if (digestOf(p) != expected)
      fail(name, "the game's decoder shows frame " + std::to_string(shown + 1) + " differently (a fault of the kit)");
    ++shown;
  });
  if (shown != want.size() + 1)
    fail(name,
         "the game's decoder showed " + std::to_string(shown) + " pictures, not " + std::to_string(want.size() + 1));
}

}  // namespace assetkit::convert
