// SPDX-License-Identifier: GPL-2.0-or-later
// The game's own readers, run on the virtual PC: its picture reader and the animation player's frame decoder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/files.h"
#include "tools/assetkit/image.h"
#include "tools/assetkit/picture_file.h"

namespace assetkit::game {

// The picture as loadPicture draws it into a target of stride x row-count
// bytes, and the palette as loadPalette loads it. The file must have passed
// picture::decode, which reports what the game would draw wrongly.
picture::Decoded loadPicture(const std::string& path);

// Every picture the player shows, N + 1 of them, from decodeFrame applied to
// each frame body in turn after the mode 13h switch (black screen, the BIOS
// palette). The file must have passed animation::describe.
std::vector<animation::Picture> playFrames(const Bytes& file, const std::string& name);
// The same, each picture handed to shown as it comes.
void playFrames(const Bytes& file, const std::string& name,
                const std::function<void(const animation::Picture&)>& shown);

}  // namespace assetkit::game
