// SPDX-License-Identifier: GPL-2.0-or-later
// The list of files of the asset set and how each is made.
#include "tools/assetkit/art/asset_set.h"

#include <cstring>

#include "platform/file_io.h"
#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/art/closing.h"
#include "tools/assetkit/art/figures.h"
#include "tools/assetkit/art/palette.h"
#include "tools/assetkit/art/pictures.h"
#include "tools/assetkit/picture_file.h"
#include "tools/assetkit/sprite_file.h"

namespace art {

namespace {

bool is(const AssetFile& f, const char* name) { return std::strcmp(f.name, name) == 0; }

assetkit::IndexedImage picture(const AssetFile& f) {
  if (is(f, "lumora6.rvd")) return firstTitle();
  if (is(f, "lumora1.rvd")) return secondTitle();
  if (is(f, "kel1.kel")) return startMenu(0);
  if (is(f, "kel2.kel")) return startMenu(1);
  if (is(f, "kel3.kel")) return helpPage();
  if (is(f, "kel11.kel")) return soundMenu(0);
  if (is(f, "kel12.kel")) return soundMenu(1);
  if (is(f, "kel5.kel")) return newGamePrompt();
  if (is(f, "lumora7.rvd")) return introScene();
  const char* rooms[8] = {"", "kel13.kel", "kel8.kel", "kel7.kel", "kel10.kel", "kel9.kel", "kel6.kel", "kel4.kel"};
  for (int n = 1; n <= 7; ++n)
    if (is(f, rooms[n])) return room(n);
  assetkit::fail(f.name, "no picture of that name in the set");
}

Frames sprites(const AssetFile& f) {
  if (is(f, "kel15.kel")) return hero();
  if (is(f, "kel16.kel")) return shot();
  if (is(f, "kel17.kel")) return flyer();
  if (is(f, "kel18.kel")) return hopper();
  if (is(f, "kel19.kel")) return beetle();
  if (is(f, "lumora4.rvd")) return introRunner();
  if (is(f, "lumora5.rvd")) return introHopper();
  if (is(f, "lumora3.rvd")) return introFlyer();
  if (is(f, "lumora2.rvd")) return introBalloon();
  assetkit::fail(f.name, "no sprite set of that name in the set");
}

}  // namespace

assetkit::Bytes build(const AssetFile& f) {
  switch (f.kind) {
    case Kind::Picture: return assetkit::picture::encode(picture(f), assetkit::widenDac(dac()));
    case Kind::Sprites: return assetkit::sprites::encode(sprites(f), f.name);
    case Kind::Animation: return assetkit::animation::encode(closingPictures(), kClosingSpeed, f.name);
  }
  return {};
}

namespace {

// A file that already holds these bytes is left alone, so a rebuild touches nothing.
void writeIfChanged(assetkit::WholeFileSet& set, const std::string& path, const assetkit::Bytes& bytes) {
  // Through the one bounded reader (closed before the new file is renamed over
  // it: Windows replaces no file that is open); a longer file differs anyway,
  // and what is not a regular file (a FIFO, say) is replaced without waiting on it.
  std::string old, why;
  if (platform::fileio::readFile(path, bytes.size() + 1, old, why) && old.size() == bytes.size() &&
      std::memcmp(old.data(), bytes.data(), bytes.size()) == 0)
    return;
  set.add(path, bytes);
}

}  // namespace

void generate(const std::string& dir) {
  std::string manifest =
      "# The files of the asset set and their sizes in bytes: the launcher checks its data folder against them.\n";
  // All the set's files put in place together, each whole, with one wait for the disk.
  assetkit::WholeFileSet set;
  for (const AssetFile& f : assetFiles()) {
    const assetkit::Bytes bytes = build(f);
    writeIfChanged(set, dir + "/" + f.name, bytes);
    manifest += std::string(f.name) + " " + std::to_string(bytes.size()) + "\n";
  }
  writeIfChanged(set, dir + "/" + kManifestName, assetkit::Bytes(manifest.begin(), manifest.end()));
  set.commit();
}

}  // namespace art
