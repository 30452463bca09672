// SPDX-License-Identifier: GPL-2.0-or-later
// A modder's files checked as the game reads them: what the game will do with each, or why it cannot use it.
#pragma once

#include <string>
#include <vector>

#include "tools/assetkit/files.h"
#include "tools/assetkit/flic_file.h"
#include "tools/assetkit/set_files.h"

namespace assetkit::check {

struct Verdict {
  bool usable = false;
  std::string says;  // one line: what the game does with the file, or why it cannot use it
};

// A file as the closing animation (h1.rvd): whether the game's player plays
// it, and plays it as its frames mean (see convert::compareWithPlayer).
Verdict closingVerdict(const Bytes& file, const std::string& name);

// Lines on the frames of an FLI that carry another magic than F1FAh (none when all carry it).
std::vector<std::string> otherMagicLines(const flic::Info& info);

// The file at path checked by the reader of the set file it replaces (its kind).
Verdict checkFile(const std::string& path, const set::File& as);

// Each file of a mod folder: "NAME: what the game does with it" (or why it
// cannot use it), in the folder's name order; usable is false when any file
// is not. A file that replaces none of the set's is not used by the game.
struct FolderVerdict {
  bool usable = true;
  std::vector<std::string> lines;  // "NAME: ..." for each file
};
FolderVerdict checkFolder(const std::string& dir);

}  // namespace assetkit::check
