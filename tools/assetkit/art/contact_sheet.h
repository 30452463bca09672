// SPDX-License-Identifier: GPL-2.0-or-later
// One true-colour overview image of a generated set: pictures, rooms with their figures in place, sprites, animation.
#pragma once

#include <string>

#include "tools/assetkit/files.h"

namespace art {

// Reads the set's files from dir through the kit's decoders and returns the PNG.
assetkit::Bytes contactSheet(const std::string& dir);

}  // namespace art
