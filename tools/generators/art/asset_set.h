// SPDX-License-Identifier: GPL-2.0-or-later
// The list of files of the asset set and how each is made.
#pragma once

#include <string>
#include <vector>

#include "tools/assetkit/files.h"

namespace art {

enum class Kind : uint8_t { Picture, Sprites, Animation };

struct AssetFile {
  const char* name;
  Kind kind;
  int frames;  // sprite frames or animation pictures; 1 for a picture
  const char* shows;
};

// Every file of the set, in the order the game meets them.
const std::vector<AssetFile>& assetFiles();

// The bytes of one file of the set; the same on every run.
assetkit::Bytes build(const AssetFile& file);

// The set's manifest: a line "<name> <size in bytes>" for each file, "#" lines for comments.
inline constexpr const char* kManifestName = "borvik2.manifest";

// Writes the whole set and its manifest into dir, each file all or nothing.
void generate(const std::string& dir);

}  // namespace art
