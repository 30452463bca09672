// SPDX-License-Identifier: GPL-2.0-or-later
// The closing animation: the hero comes home to the lake at dawn, a burst of stars, and the thanks.
#pragma once

#include <vector>

#include "tools/assetkit/animation_file.h"

namespace art {

inline constexpr uint16_t kClosingSpeed = 5;  // 1/70 s units: 14.3 pictures a second

std::vector<assetkit::animation::Picture> closingPictures();

}  // namespace art
