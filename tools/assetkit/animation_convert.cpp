// SPDX-License-Identifier: GPL-2.0-or-later
// FLIC animations of other tools made into the FLI the game plays as its closing animation.
#include "tools/assetkit/animation_convert.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>

#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/game_readers.h"

namespace assetkit::convert {
namespace {

// Converts a FLIC into the game's FLI and checks how the game's own player shows a file. toGameFli
// validates the source, then streams each decoded picture, its palette narrowed, through the
// encoder and keeps a digest of it. checkGamePlays later replays the finished bytes and matches
// those digests in order. Separately, compareWithPlayer plays an existing file against its decoded
// pictures, and differenceLine words the result.
constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr double kGameFramesPerSecond = 70.0;

}  // namespace

// Pixels go in first, then the palette; the image's width and height are not hashed.
uint64_t digestOf(const animation::Picture& p) {
  uint64_t h = kFnvOffset;
  for (uint8_t v : p.image.pixels) h = (h ^ v) * kFnvPrime;
  for (uint8_t v : p.palette) h = (h ^ v) * kFnvPrime;
  return h;
}

uint16_t gameSpeed(const flic::Info& info, const std::string& name) {
  const bool fli = info.kind == flic::Kind::Fli;
  // An FLC's 71 ms gives 4.97, so 5; 7 ms gives 0.49, so 0, which is refused below.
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
  // The smaller count wins: a header of 10 with 11 frames present gives 10, and with only 6
  // present gives 6.
  const size_t frames = std::min<size_t>(info.frameCount, info.frames.size());
  if (frames == 0)
    fail(name, "holds no frame to convert (the header says " + std::to_string(info.frameCount) + ", the file has " +
                   std::to_string(info.frames.size()) + ")");
  // A given speed is used as it stands, so gameSpeed and its refusals are bypassed.
  animation::Encoder encoder(speed ? *speed : gameSpeed(info, name), name);
  Converted out;
  size_t decoded = 0;
  flic::decode(file, name, [&](const flic::Picture& p) {
    // Returning only skips the picture, as decoding goes on; a source ring frame is dropped here
    // because finish() writes a new one.
    if (decoded++ >= frames) return;
    // The digest is taken after narrowing, so it describes the 6-bit colours that playback is
    // compared with.
    const animation::Picture picture{p.image, narrowRgb(p.palette)};
    encoder.add(picture);
    out.pictureDigests.push_back(digestOf(picture));
  });
  out.fli = encoder.finish();
  return out;
}

namespace {

// Whether the player's picture is the format's: every pixel, and each colour
// the picture uses that the file has set (the others keep the BIOS's colours).
bool samePicture(const animation::Picture& shown, const flic::Picture& meant) {
  if (shown.image.pixels != meant.image.pixels) return false;
  std::bitset<256> used;
  for (uint8_t v : meant.image.pixels) used.set(v);
  // The format's palette is narrowed first, so colours differing only in the bits lost do not
  // count as different.
  const Dac dac = narrowRgb(meant.palette);
  for (size_t i = 0; i < 256; ++i)
    if (used[i] && meant.paletteSet[i] && !std::equal(&dac[3 * i], &dac[3 * i + 3], &shown.palette[3 * i]))
      return false;
  return true;
}

}  // namespace

AsPlayed compareWithPlayer(const Bytes& file, const std::string& name) {
  AsPlayed out;
  const flic::Info info = flic::describe(file, name);
  for (size_t i = 0; i < info.frames.size(); ++i)
    if (info.frames[i].magic != flic::kFrameMagic) out.otherMagics.emplace_back(i + 1, info.frames[i].magic);
  // Every decoded picture is held in memory, because the player runs only after decoding has
  // ended.
  std::vector<flic::Picture> meant;
  flic::decode(
      file, name, [&](const flic::Picture& p) { meant.push_back(p); },
      [&](const flic::Misfit& m) {
        if (m.chunk < m.chunksInFrame) out.misfits.push_back(m);  // a last chunk's padding misleads no one
      });
  game::playFrames(file, name, [&](const animation::Picture& p) {
    // Pictures played beyond the decoded ones are counted but not compared; the count is cut back
    // after playback.
    if (out.compared < meant.size() && !samePicture(p, meant[out.compared])) out.differing.push_back(out.compared + 1);
    ++out.compared;
  });
  out.compared = std::min(out.compared, meant.size());
  return out;
}

std::string differenceLine(const AsPlayed& p) {
  // This must come first: front() and back() below need a non-empty list.
  if (p.asMeant()) return {};
  // The range gives only the first and last differing frames: 3 and 7 read as "2 of its 10 frames"
  // and "frames 3 to 7".
  std::string line = "the game's player shows " + std::to_string(p.differing.size()) + " of its " +
                     std::to_string(p.compared) + " frames otherwise than the file's chunks say (frames " +
                     std::to_string(p.differing.front()) + " to " + std::to_string(p.differing.back()) + ")";
  if (!p.misfits.empty()) {
    const flic::Misfit& m = p.misfits.front();
    // An empty chunk name falls back to the type's number.
    const std::string kind = *flic::chunkName(m.type) ? flic::chunkName(m.type) : "type " + std::to_string(m.type);
    line += ": frame " + std::to_string(m.frame) + "'s chunk " + std::to_string(m.chunk) + " (" + kind + ") says " +
            std::to_string(m.sizeBytes) + " bytes, its contents take " +
            (m.contentsBytes > m.sizeBytes ? "more" : std::to_string(m.contentsBytes)) +
            ", and the player walks chunks by their contents";
    if (p.misfits.size() > 1) line += " (" + std::to_string(p.misfits.size()) + " such chunks)";
  }
  return line + "; 'animation convert' makes an FLI that plays as meant";
}

void checkGamePlays(const Converted& converted, const std::string& name) {
  // Called only for its failures, so a broken layout is reported before playback.
  animation::describe(converted.fli, name);
  const std::vector<uint64_t>& want = converted.pictureDigests;
  size_t shown = 0;
  game::playFrames(converted.fli, name, [&](const animation::Picture& p) {
    // With 3 pictures, the fourth one shown wraps to index 0, the first again. An empty digest
    // list would divide by zero; toGameFli refuses a source without frames.
    const uint64_t expected = want[shown % want.size()];
    if (digestOf(p) != expected)
      fail(name, "the game's decoder shows frame " + std::to_string(shown + 1) + " differently (a fault of the kit)");
    ++shown;
  });
  // Catches playback that stops early or runs on, which matching digests alone would let pass.
  if (shown != want.size() + 1)
    fail(name,
         "the game's decoder showed " + std::to_string(shown) + " pictures, not " + std::to_string(want.size() + 1));
}

}  // namespace assetkit::convert
