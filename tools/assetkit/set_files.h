// SPDX-License-Identifier: GPL-2.0-or-later
// The files of the game's asset set: their names, kinds and what each shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetkit::set {

enum class Kind : uint8_t { Picture, Sprites, Animation };

struct File {
  const char* name;
  Kind kind;
  int frames;  // sprite frames or animation pictures; 1 for a picture
  const char* shows;
};

// Every file of the set, in the order the game meets them.
const std::vector<File>& files();

// The file of the set of that name (as DOS finds it, whatever its case), or nullptr.
const File* find(const std::string& name);

// The set's manifest: a line "<name> <size in bytes>" for each file, "#" lines for comments.
inline constexpr const char* kManifestName = "borvik2.manifest";

}  // namespace assetkit::set
