// SPDX-License-Identifier: GPL-2.0-or-later
// FLIC animations of other tools made into the FLI the game plays as its closing animation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/files.h"
#include "tools/assetkit/flic_file.h"

namespace assetkit::convert {

// The game's speed (1/70 s a frame) of a FLIC: an FLI's as it stands, an FLC's
// milliseconds rounded to the nearest seventieth. Fails beyond 65535.
uint16_t gameSpeed(const flic::Info& info, const std::string& name);

// A digest (FNV-1a) of a picture's pixels and DAC colours.
uint64_t digestOf(const animation::Picture& picture);

struct Converted {
  Bytes fli;
  std::vector<uint64_t> pictureDigests;  // of each picture as the game should show it
};

// A 320 x 200 FLI, FLC or Animator cel as an FLI the game plays: its first N
// frames (the header's count; a ring frame of the source is not kept), the
// palette cut to 6 bits, the speed given or gameSpeed. Fails, in one line naming
// the size the game needs, on any other size, and on what flic::decode refuses.
Converted toGameFli(const Bytes& file, const std::string& name, std::optional<uint16_t> speed);

// How the game's player shows a 320 x 200 FLI (one that passed
// animation::describe) against the file's frames decoded by the format.
struct AsPlayed {
  size_t compared = 0;
  std::vector<size_t> differing;                         // frames (1 for the first) the player shows otherwise
  std::vector<flic::Misfit> misfits;                     // chunks whose contents end elsewhere than their sizes say
  std::vector<std::pair<size_t, uint16_t>> otherMagics;  // frames of another magic than F1FAh
  bool asMeant() const { return differing.empty(); }
};
AsPlayed compareWithPlayer(const Bytes& file, const std::string& name);

// One line on what the player shows otherwise, and why; "" when it shows every frame as meant.
std::string differenceLine(const AsPlayed& played);

// Decodes the FLI with the game's own frame decoder and fails unless it shows
// each picture in turn and then, from the ring frame, the first again.
void checkGamePlays(const Converted& converted, const std::string& name);

}  // namespace assetkit::convert
