// SPDX-License-Identifier: GPL-2.0-or-later
// The list of files of the asset set and how each is made.
#pragma once

#include <string>
#include <vector>

#include "tools/assetkit/files.h"
#include "tools/assetkit/set_files.h"

namespace art {

// The set's files and their kinds (tools/assetkit/set_files.h).
using Kind = assetkit::set::Kind;
using AssetFile = assetkit::set::File;
inline const std::vector<AssetFile>& assetFiles() { return assetkit::set::files(); }

// The bytes of one file of the set; the same on every run.
assetkit::Bytes build(const AssetFile& file);

// The set's manifest: a line "<name> <size in bytes>" for each file, "#" lines for comments.
inline constexpr const char* kManifestName = assetkit::set::kManifestName;

// Writes the whole set and its manifest into dir, each file all or nothing.
void generate(const std::string& dir);

}  // namespace art
