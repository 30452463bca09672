// SPDX-License-Identifier: GPL-2.0-or-later
// Sprite files: frame records of a 16-bit length, then width, height and the pixels (0 transparent).
#pragma once

#include <string>
#include <vector>

#include "tools/assetkit/files.h"
#include "tools/assetkit/image.h"

namespace assetkit::sprites {

// The game's sprite sets have room for this many frames.
inline constexpr size_t kMaxFrames = 16;

// Fails, naming `name`, on more than 16 frames or a frame of no pixels.
Bytes encode(const std::vector<IndexedImage>& frames, const std::string& name);

// Fails, naming the file, where the game would read past a frame: a file
// ending inside a record, a length that is not 4 + width x height, an empty
// frame, or more than 16 frames. A single stray byte at the end is ignored,
// as the game ignores it.
std::vector<IndexedImage> decode(const Bytes& file, const std::string& name);

}  // namespace assetkit::sprites
