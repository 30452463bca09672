// SPDX-License-Identifier: GPL-2.0-or-later
// The files of the game's asset set: their names, kinds and what each shows.
#include "tools/assetkit/set_files.h"

#include <cctype>

namespace assetkit::set {

// The list is built at the first call and lives until the program ends, so the pointers that
// find() hands out stay good and nobody frees them. For sprites, the third value is the least
// number of frames that check::checkFile accepts.
const std::vector<File>& files() {
  static const std::vector<File> list = {
      {"lumora6.rvd", Kind::Picture, 1, "first title; its palette serves the second"},
      {"lumora1.rvd", Kind::Picture, 1, "second title"},
      {"kel1.kel", Kind::Picture, 1, "start menu, go on selected"},
      {"kel2.kel", Kind::Picture, 1, "start menu, help selected"},
      {"kel3.kel", Kind::Picture, 1, "help page"},
      {"kel11.kel", Kind::Picture, 1, "sound menu, on selected"},
      {"kel12.kel", Kind::Picture, 1, "sound menu, off selected"},
      {"kel13.kel", Kind::Picture, 1, "room 1: meadow at dawn"},
      {"kel8.kel", Kind::Picture, 1, "room 2: deep forest"},
      {"kel7.kel", Kind::Picture, 1, "room 3: crystal cave"},
      {"kel10.kel", Kind::Picture, 1, "room 4: cliffs above the clouds"},
      {"kel9.kel", Kind::Picture, 1, "room 5: desert ruins"},
      {"kel6.kel", Kind::Picture, 1, "room 6: castle lake by night"},
      {"kel4.kel", Kind::Picture, 1, "room 7: fire lair"},
      {"kel5.kel", Kind::Picture, 1, "new-game prompt"},
      {"kel15.kel", Kind::Sprites, 8, "hero: right 1-4, left 5-8"},
      {"kel16.kel", Kind::Sprites, 8, "spinning star"},
      {"kel17.kel", Kind::Sprites, 4, "bat of rooms 4, 6: right 1-2, left 3-4"},
      {"kel18.kel", Kind::Sprites, 8, "slime of rooms 1, 3, 5: right 1-4, left 5-8"},
      {"kel19.kel", Kind::Sprites, 4, "beetle of rooms 2, 7: right 1-2, left 3-4"},
      {"lumora7.rvd", Kind::Picture, 1, "intro scene"},
      {"lumora4.rvd", Kind::Sprites, 3, "intro: hero running right"},
      {"lumora5.rvd", Kind::Sprites, 5, "intro: slime hopping left"},
      {"lumora3.rvd", Kind::Sprites, 2, "intro: bat flying left"},
      {"lumora2.rvd", Kind::Sprites, 1, "intro: balloon rising"},
      {"h1.rvd", Kind::Animation, 80, "closing animation"},
  };
  return list;
}

// Both sides are put in small letters before they are compared, so "KEL16.KEL" finds kel16.kel.
// The whole name must match, extension included, and a path in front of it would match nothing.
const File* find(const std::string& name) {
  auto lower = [](std::string s) {
    // std::tolower takes only values of an unsigned char or EOF. Where char is signed, a byte of
    // 80h or more would reach it as a negative number without the cast.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string wanted = lower(name);
  for (const File& f : files())
    if (lower(f.name) == wanted) return &f;
  // No match is an ordinary answer: check::checkFolder reports such a file as not used.
  return nullptr;
}

}  // namespace assetkit::set
