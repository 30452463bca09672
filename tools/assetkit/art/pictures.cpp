// SPDX-License-Identifier: GPL-2.0-or-later
// The full-screen pictures of the set: titles, menus, help, the new-game prompt, the rooms and the intro's scene.
#include "tools/assetkit/art/pictures.h"

#include <algorithm>
#include <string>

#include "tools/assetkit/art/canvas.h"
#include "tools/assetkit/art/figures.h"
#include "tools/assetkit/art/scenery.h"

namespace art {
namespace {

using assetkit::blankImage;
using assetkit::IndexedImage;
using namespace scenery;
// Paints each screen from back to front into a fresh 320 by 200 image, so whatever is drawn later
// covers what came before. The rooms take their floor line from the game's hero rows, and room()
// picks a painter and lays the status plaque over its result. Titles and menus share a night
// backdrop and put panels, figures and text on top. Shading levels are ramp steps times 256, the
// fraction being left to dithering, and variation comes from fixed seeds or from remainders of the
// coordinates, so no outside state is involved.
constexpr int W = 320, H = 200;
constexpr int L = 256;  // one ramp step

// The hero's sprite is placed by its top row, so adding its height gives the row just under its
// feet. Valid for rooms 1 to 7; index 0 of the table holds no room.
int floorOf(int roomNumber) { return kHeroTopY[roomNumber] + kHeroHeight; }

// A lit edge on the floor line and a ground band below it.
void ground(IndexedImage& img, int floorY, Ramp ramp, int top, int bottom, uint8_t edge) {
  // The gradient comes first because it covers the floor row too and would wipe out the edge.
  verticalGradient(img, 0, floorY, W, H, ramp, top * L, bottom * L);
  rect(img, 0, floorY, W, floorY + 1, edge);
}

// ------------------------------------------------------------------ rooms --

IndexedImage meadow() {  // room 1: a meadow at dawn
  const int floorY = floorOf(1);
  IndexedImage img = blankImage(W, H);
  verticalGradient(img, 0, 0, W, floorY, kSky, 3 * L, 31 * L);
  stars(img, 11, 30, 30);
  glow(img, 244, floorY - 10, 22, kFire, 13 * L, 4 * L);
  fillBelow(img, ridge(12, W, 72, 12), floorY, kViolet, 6 * L, 3 * L);
  fillBelow(img, ridge(13, W, 90, 6), floorY, kLeaf, 5 * L, 2 * L);
  // Remainders of x vary the trees without a random stream: at x = 14 the foot is at row 98 + 3 =
  // 101 and the height is 22 + 2 = 24.
  for (int x = 14; x < W; x += 38) pine(img, x, 98 + (x * 7) % 5, 22 + (x * 13) % 9, kLeaf, 4);
  // The path the hero walks on, grass in front of it with flowers.
  ground(img, floorY, kEarth, 8, 3, kEarth.at(10));
  // Grass starts 14 rows below the floor line, leaving that much earth as the path. The level
  // begins at 11 steps and loses one every 10 rows towards the viewer; where the remainder is
  // below 20, one step more makes lighter tufts.
  shade(img, 0, floorY + 14, W, H, kLeaf,
        [&](int x, int y) { return (12 - (y - floorY) / 10) * L + ((x * 37 + y * 11) % 97 < 20 ? L : 0); });
  // The fixed seed gives the same flowers on each run. The draws are taken in the order x, y for
  // each flower, so an added draw would move those that follow.
  Random r{77};
  for (int i = 0; i < 90; ++i) {
    const int x = r.below(W), y = floorY + 16 + r.below(H - floorY - 16);
    const uint8_t c = i % 3 == 0 ? ink::kYellow : i % 3 == 1 ? ink::kWhite : ink::kPink;
    put(img, x, y, c);
    put(img, x, y + 1, kLeaf.at(4));
  }
  // A wooden fence along the back of the path.
  for (int x = 6; x < W; x += 24) rect(img, x, floorY - 14, x + 3, floorY, kEarth.at(4));
  rect(img, 0, floorY - 11, W, floorY - 9, kEarth.at(6));
  rect(img, 0, floorY - 5, W, floorY - 3, kEarth.at(6));
  return img;
}

IndexedImage forest() {  // room 2: deep forest
  const int floorY = floorOf(2);
  IndexedImage img = blankImage(W, H);
  // The leaf ramp stands in for the sky here, from its darkest entry at the top to step 6 at the
  // floor.
  verticalGradient(img, 0, 0, W, floorY, kLeaf, 0, 6 * L);
  // Far trunks, dim, then a glade of light, then near trunks.
  for (int x = 8; x < W; x += 27) rect(img, x, 0, x + 6, floorY, kEarth.at(1));
  // A slanting shaft of light: its middle moves from column 170 at the top to about 219 at the
  // floor, and d is the distance from it. Within 30 columns the level falls a step every 5 columns
  // and rises slowly with y; outside, it is 0, the darkest leaf entry.
  shade(img, 150, 0, 240, floorY, kLeaf, [&](int x, int y) {
    const int d = std::abs((x - 150) - (y * 50 / floorY) - 20);
    return d < 30 ? (8 - d / 5) * L + y * 4 : 0;
  });
  // Turns the darkest leaf pixels around the shaft into a sparse two-tone pattern. It tells them
  // by their palette entry, so it has to run after the shaft and before the near trunks and the
  // canopy, which bring in leaf and earth colours of their own.
  for (int x = 150; x < 240; ++x)
    for (int y = 0; y < floorY; ++y)
      if (get(img, x, y) == kLeaf.at(0)) put(img, x, y, (x + y) % 7 == 0 ? kLeaf.at(2) : kLeaf.at(1));
  const int trunks[6][2] = {{20, 14}, {96, 18}, {132, 10}, {212, 16}, {262, 20}, {304, 12}};
  for (const auto& t : trunks) {
    // Whole steps across the trunk give vertical bands of bark, darker on the left: for the
    // 14-wide trunk the level goes from 2 at its first column to 2 + 13 * 7 / 14 = 8 at its last.
    // The trunk runs 3 rows past the floor line, and the ground drawn later covers that part.
    shade(img, t[0], 0, t[0] + t[1], floorY + 3, kEarth, [&](int x, int) { return (2 + (x - t[0]) * 7 / t[1]) * L; });
    rect(img, t[0] - 3, floorY - 2, t[0] + t[1] + 3, floorY + 3, kEarth.at(2));
  }
  // Canopy across the top, dark over the status corner.
  for (int x = 0; x < W; x += 6)
    for (int i = 0; i < 3; ++i) ellipse(img, x + i * 2, 4 + ((x * 7 + i * 5) % 17), 9, 6, kLeaf.at(1 + (x + i) % 4));
  rect(img, 0, 0, W, 6, kLeaf.at(0));
  ground(img, floorY, kLeaf, 9, 2, kLeaf.at(14));
  Random r{21};
  for (int i = 0; i < 60; ++i) {  // ferns and toadstools
    const int x = r.below(W), y = floorY + 6 + r.below(H - floorY - 8);
    // Every sixth item is a toadstool, so 60 rounds give 10 toadstools and 50 ferns.
    if (i % 6 == 0) {
      rect(img, x, y - 2, x + 1, y + 1, ink::kWhite);
      rect(img, x - 2, y - 4, x + 3, y - 2, ink::kRed);
      put(img, x, y - 4, ink::kWhite);
    } else {
      line(img, x, y, x - 3, y - 4, kLeaf.at(12));
      line(img, x, y, x + 3, y - 4, kLeaf.at(12));
      line(img, x, y, x, y - 5, kLeaf.at(15));
    }
  }
  return img;
}

IndexedImage cave() {  // room 3: crystal cave
  const int floorY = floorOf(3);
  IndexedImage img = blankImage(W, H);
  // Three parts make the rock: blocks of 9 by 7 pixels differing by up to two steps, a rise of up
  // to four steps towards the floor, and a grain of at most 30 * 4 = 120, less than half a step,
  // which shows only through the dithering.
  shade(img, 0, 0, W, floorY, kStone,
        [&](int x, int y) { return (3 + ((x / 9 + y / 7) % 3) + y * 5 / floorY) * L + ((x * 13 + y * 7) % 31) * 4; });
  // Stalactites from the ceiling.
  Random r{33};
  // The half width is at most 6, so starting at 84 keeps the first stalactite at column 78 or
  // beyond, just right of the status plaque. The gap to the next is drawn after this one's length
  // and width; changing the order of draws reshapes the whole ceiling.
  for (int x = 84; x < W; x += 10 + r.below(12)) {
    const int len = 10 + r.below(30), w = 3 + r.below(4);
    polygon(img, {{x - w, 0}, {x + w, 0}, {x, len}}, kStone.at(8));
    line(img, x - 1, 0, x, len - 1, kStone.at(13));
  }
  rect(img, 0, 0, W, 4, kStone.at(1));
  // Crystals glowing in violet.
  const int crystals[5][3] = {
      {40, floorY, 22}, {118, floorY, 14}, {176, floorY, 28}, {250, floorY, 18}, {300, floorY, 12}};
  // The glow goes first, as the crystal's faces must stand on top of it. For the 22-high crystal
  // it is centred 11 rows above the floor with a radius of 16.
  for (const auto& c : crystals) {
    glow(img, c[0], c[1] - c[2] / 2, c[2] * 3 / 4, kViolet, 4 * L, 0);
    polygon(img, {{c[0] - 4, c[1]}, {c[0] + 4, c[1]}, {c[0] + 2, c[1] - c[2]}, {c[0] - 1, c[1] - c[2] - 4}},
            kViolet.at(12));
    polygon(img, {{c[0] + 2, c[1]}, {c[0] + 9, c[1]}, {c[0] + 8, c[1] - c[2] / 2}}, kViolet.at(9));
    line(img, c[0] - 1, c[1] - c[2] - 3, c[0] - 1, c[1] - 2, kViolet.at(16));
  }
  // Two torches with a warm glow.
  for (int x : {90, 220}) {
    // Only pixels already in the stone ramp are lifted, so the wall and stalactites must be
    // painted by now, while violet crystals within reach keep their colour. The floor, also stone,
    // is drawn later and stays unlit.
    brighten(img, x, 88, 30, kStone, 7 * L);  // torchlight on the wall
    rect(img, x - 1, 90, x + 2, 104, kEarth.at(3));
    ellipse(img, x, 86, 3, 5, kFire.at(9));
    ellipse(img, x, 87, 1, 3, kFire.at(13));
  }
  ground(img, floorY, kStone, 12, 3, kStone.at(20));
  for (int y = floorY + 6; y < H; y += 9)
    for (int x = (y * 3) % 25; x < W; x += 25) rect(img, x, y, x + 18, y + 1, kStone.at(5));
  return img;
}

IndexedImage cliffs() {  // room 4: cliffs above the clouds
  const int floorY = floorOf(4);
  IndexedImage img = blankImage(W, H);
  verticalGradient(img, 0, 0, W, floorY, kSky, 6 * L, 26 * L);
  glow(img, 270, 40, 12, kFire, 13 * L, 11 * L);
  // Snowy peaks: each face lit from the left, snow on the upper slopes.
  struct Peak {
    // Slopes are in quarter rows so that integers can express them: the peak at column 20 with top
    // 52 and slope 5 has fallen to row 52 + 40 * 5 / 4 = 102 at a distance of 40 columns, before
    // the jag is added.
    int x, top, slope;
  };  // slope in rows a column, times 4
  const Peak peaks[] = {{20, 52, 5}, {92, 34, 4}, {160, 60, 6}, {222, 28, 4}, {300, 48, 5}};
  // With base 0 the ridge is a signed offset, used twice: it roughens the skyline and, below, the
  // snow line.
  const std::vector<int> jag = ridge(44, W, 0, 6);
  // For each column the peak whose surface is highest, meaning the smallest row, wins and also
  // decides the light. This way overlapping mountains need no sorting, and the valleys fall where
  // two slopes cross.
  for (int x = 0; x < W; ++x) {
    const Peak* near = &peaks[0];
    int top = H;
    for (const Peak& p : peaks) {
      const int y = p.top + std::abs(x - p.x) * p.slope / 4 + jag[size_t(x)];
      if (y < top) {
        top = y;
        near = &p;
      }
    }
    const bool lit = x < near->x;
    for (int y = std::max(0, top); y < floorY; ++y) {
      // Depth counts from the summit, not from the surface in this column, so snow ends at roughly
      // the same height all over a mountain: about row 72 for the peak with top 52. A column whose
      // surface starts lower than that is bare rock.
      const int depth = y - near->top;
      if (depth < 20 + jag[size_t(x)])
        put(img, x, y, shadeAt(kSnow, x, y, (lit ? 14 : 7) * L - depth * 12));
      else
        put(img, x, y, shadeAt(kStone, x, y, (lit ? 19 : 12) * L - depth * 14));
    }
  }
  cloud(img, 60, 110, 14, kSnow, 12 * L, 4 * L);
  cloud(img, 180, 118, 18, kSnow, 13 * L, 3 * L);
  cloud(img, 290, 112, 12, kSnow, 12 * L, 5 * L);
  cloud(img, 120, 55, 9, kSnow, 14 * L, 8 * L);
  // The ledge: rock with a grassy top.
  ground(img, floorY, kStone, 16, 5, kLeaf.at(16));
  rect(img, 0, floorY + 1, W, floorY + 3, kLeaf.at(10));
  for (int x = 0; x < W; x += 16) line(img, x, floorY + 10 + x % 3, x + 12, floorY + 24 + x % 5, kStone.at(6));
  return img;
}

IndexedImage ruins() {  // room 5: desert ruins at sunset
  const int floorY = floorOf(5);
  IndexedImage img = blankImage(W, H);
  verticalGradient(img, 0, 0, W, floorY, kSky, 4 * L, 31 * L);
  glow(img, 70, floorY - 18, 26, kFire, 13 * L, 6 * L);
  stars(img, 55, 20, 40);
  fillBelow(img, ridge(56, W, floorY - 22, 8), floorY, kSand, 14 * L, 8 * L);
  column(img, 120, floorY, 60, 14);
  column(img, 200, floorY, 44, 14);
  column(img, 262, floorY, 70, 16);
  // Drawn after the columns: its lower edge, floorY - 60, is where the shaft of the 60-high column
  // begins, so it covers that column's five-row capital.
  rect(img, 112, floorY - 70, 225, floorY - 60, kSand.at(20));  // a fallen lintel across two columns
  rect(img, 112, floorY - 61, 225, floorY - 60, kSand.at(10));
  ground(img, floorY, kSand, 22, 10, kSand.at(30));
  // Broken ripple lines: 24 pixels drawn and 16 left out, moved along by the row, and dropping one
  // row in every other group of 8 columns so that they look wavy. They darken a step every 8 rows.
  for (int y = floorY + 5; y < H; y += 6)
    for (int x = 0; x < W; ++x)
      if ((x + y * 3) % 40 < 24) put(img, x, y + ((x / 8) % 2), kSand.at(16 - (y - floorY) / 8));
  return img;
}

IndexedImage lake() {  // room 6: a castle by a moonlit lake
  const int floorY = floorOf(6);
  IndexedImage img = blankImage(W, H);
  const int shore = 118;
  verticalGradient(img, 0, 0, W, shore, kSky, 1 * L, 12 * L);
  stars(img, 66, 120, shore - 20);
  // The moon follows the stars to cover any behind it. Its column, 240, is repeated in the
  // reflection's formula below, so the two have to move together.
  glow(img, 240, 34, 14, kSnow, 15 * L, 8 * L);
  disc(img, 245, 31, 3, kSnow.at(9));
  fillBelow(img, ridge(67, W, shore - 18, 6), shore, kViolet, 3 * L, 1 * L);
  // Castle on the far shore: walls, towers, lit windows.
  rect(img, 40, 70, 150, shore, kStone.at(3));
  for (int x : {40, 86, 136}) {
    rect(img, x, 48, x + 16, shore, kStone.at(4));
    polygon(img, {{x - 3, 49}, {x + 19, 49}, {x + 8, 30}}, kViolet.at(4));
    rect(img, x + 6, 60, x + 9, 65, ink::kYellow);
  }
  // Battlements, 4 columns on and 4 off, in the wall's colour. They come after the towers and so
  // mark their fronts as well.
  for (int x = 40; x < 150; x += 8) rect(img, x, 66, x + 4, 70, kStone.at(3));
  for (int x : {60, 72, 110, 122}) rect(img, x, 84, x + 3, 89, ink::kOrange);
  // The water mirrors sky and moon, broken into ripples.
  for (int y = shore; y < floorY; ++y)
    for (int x = 0; x < W; ++x) {
      // Shifts the reflection sideways by up to 6 columns, by row. At row 121 the wobble is 0 and
      // the strip covers columns 229 to 251; at row 125 it is -2, so the strip centres on 246 and
      // covers 236 to 256.
      const int wobble = ((y * 7) % 5) - 2;
      uint8_t c = shadeAt(kWater, x, y, (3 + (y - shore) / 8) * L);
      // Only one row in four shows the moon, and the strip narrows by a column on each side every
      // 6 rows. The sparkle test follows and wins where both apply.
      if (std::abs(x + wobble * 3 - 240) < 12 - (y - shore) / 6 && (y % 4) == 1) c = kSnow.at(8 - (y - shore) / 10);
      if ((x + y * 5) % 23 == 0) c = kWater.at(14);
      put(img, x, y, c);
    }
  // The stone pier the hero walks on.
  ground(img, floorY, kStone, 12, 4, kStone.at(22));
  for (int x = 0; x < W; x += 20) rect(img, x, floorY + 1, x + 1, H, kStone.at(3));
  rect(img, 0, floorY + 13, W, floorY + 14, kStone.at(3));
  return img;
}

IndexedImage volcano() {  // room 7: the fire lair
  const int floorY = floorOf(7);
  IndexedImage img = blankImage(W, H);
  verticalGradient(img, 0, 0, W, floorY, kRock, 0, 6 * L);
  // Lava falls behind, glowing, and rock pillars.
  for (int x : {70, 180, 280}) {
    // Brightest along the middle: the level is 9 plus a flicker of 0 to 3, less up to 3 steps
    // towards the sides, so it stays between 6 and 12.
    shade(img, x - 6, 0, x + 6, floorY, kFire,
          [&](int px, int y) { return (9 + ((y / 3 + px) % 4) - std::abs(px - x) / 2) * L; });
  }
  fillBelow(img, ridge(77, W, 96, 14), floorY, kRock, 4 * L, 2 * L);
  for (int x = 0; x < W; x += 53)
    polygon(img, {{x, floorY}, {x + 26, floorY}, {x + 16, 60 + x % 30}, {x + 8, 70 + x % 20}}, kRock.at(1));
  // Has to follow the hills and pillars, since it lifts only rock pixels that are already there;
  // the lava itself is in the fire ramp and keeps its level. The dark ceiling and the floor come
  // later and are not lit.
  for (int x : {70, 180, 280}) brighten(img, x, 100, 48, kRock, 7 * L);
  rect(img, 0, 0, W, 8, kRock.at(0));
  // Rock floor with glowing cracks.
  ground(img, floorY, kRock, 8, 2, kRock.at(13));
  for (int i = 0; i < 9; ++i) {
    const int x = 20 + i * 35, y = floorY + 10 + (i * 7) % 30;
    line(img, x, y, x + 14, y + 6, kFire.at(9));
    line(img, x + 14, y + 6, x + 22, y + 4, kFire.at(7));
  }
  return img;
}

// ------------------------------------------------------------ title pages --

// A figure drawn `scale` times its size, colour 0 left out.
void figure(IndexedImage& img, const IndexedImage& f, int x, int y, int scale) {
  // Each pixel becomes a square block: at scale 2 and origin (34, 112), pixel (3, 2) fills columns
  // 40 and 41 of rows 116 and 117. Entry 0 means transparent, so a figure cannot show ink::kBlack
  // and needs another dark entry.
  for (int fy = 0; fy < f.height; ++fy)
    for (int fx = 0; fx < f.width; ++fx)
      if (uint8_t c = f.at(fx, fy))
        rect(img, x + fx * scale, y + fy * scale, x + (fx + 1) * scale, y + (fy + 1) * scale, c);
}

// A starry night over mountains: the backdrop of the titles and menus.
IndexedImage nightBackdrop(uint32_t seed) {
  // Stars reach down to row 129, so the mountains must come after them to hide those below the
  // skyline. The far range is filled to row 170, past the near range's base height of 156, so that
  // the two overlap.
  IndexedImage img = blankImage(W, H);
  verticalGradient(img, 0, 0, W, 150, kSky, 1 * L, 14 * L);
  stars(img, seed, 140, 130);
  fillBelow(img, ridge(seed + 1, W, 128, 20), 170, kViolet, 5 * L, 1 * L);
  fillBelow(img, ridge(seed + 2, W, 156, 10), H, kStone, 4 * L, 1 * L);
  for (int x = 6; x < W; x += 19) pine(img, x, 176 + (x * 3) % 9, 20 + (x * 11) % 12, kLeaf, 2);
  return img;
}

void choice(IndexedImage& img, int cx, int y, const std::string& label, bool selected) {
  if (selected) {
    // The bar spans 22 rows from y - 3. With choices at 112 and 140 the bars take rows 109 to 130
    // and 137 to 158, which leaves them apart and inside the menu panel.
    rect(img, cx - 70, y - 3, cx + 70, y + 19, kStone.at(9));
    frame(img, cx - 70, y - 3, cx + 70, y + 19, ink::kGold);
    centredText(img, cx, y + 1, "> " + label + " <", ink::kYellow, ink::kOutline);
  } else {
    centredText(img, cx, y + 1, label, kStone.at(18), ink::kOutline);
  }
}

void menuFrame(IndexedImage& img, const std::string& heading) {
  titleText(img, W / 2, 14, "BORVIK 2", 3, kFire, 13 * L, 4 * L, ink::kOutline);
  // The panel fills its whole area, so the heading and the choices can only be drawn after it.
  panel(img, 70, 76, 250, 170);
  centredText(img, W / 2, 84, heading, kSnow.at(12), ink::kOutline);
  centredText(img, W / 2, 176, "Up/Down: choose   Enter: OK", kSnow.at(6), ink::kOutline);
}

}  // namespace

IndexedImage firstTitle() {
  IndexedImage img = nightBackdrop(101);
  glow(img, 292, 134, 10, kSnow, 15 * L, 6 * L);
  titleText(img, 160, 34, "BORVIK", 5, kFire, 13 * L, 3 * L, ink::kOutline);
  titleText(img, 160, 118, "2", 3, kSnow, 15 * L, 6 * L, ink::kOutline);
  // The hero faces his foes across the valley.
  figure(img, hero()[0], 34, 112, 2);
  // Frames count from 0 with the right-facing half first, so index 4 is the hopper's first frame
  // facing left and index 2 the flyer's; both look towards the hero.
  figure(img, hopper()[4], 232, 118, 2);
  figure(img, flyer()[2], 196, 126, 1);
  centredText(img, 160, 184, "a tale of seven rooms", kSnow.at(10), ink::kOutline);
  return img;
}

IndexedImage secondTitle() {
  IndexedImage img = nightBackdrop(202);
  centredText(img, 160, 12, "The ring of seven rooms", kSnow.at(14), ink::kOutline);
  // Seven rooms as jewels on a ring, each in its room's colour.
  const uint8_t colours[7] = {kLeaf.at(14), kLeaf.at(8),   kViolet.at(12), kSnow.at(12),
                              kSand.at(26), kWater.at(16), kFire.at(8)};
  const int ring[7][2] = {{160, 48}, {218, 70}, {232, 118}, {194, 152}, {126, 152}, {88, 118}, {102, 70}};
  // The remainder joins the seventh room back to the first. Lines run from centre to centre, and
  // the discs drawn next hide their ends.
  for (int i = 0; i < 7; ++i)
    thickLine(img, ring[i][0], ring[i][1], ring[(i + 1) % 7][0], ring[(i + 1) % 7][1], 1, ink::kGold);
  for (int i = 0; i < 7; ++i) {
    // The larger dark disc leaves a rim of 2 pixels around the coloured one. The number goes on
    // last, partly over the white highlight.
    disc(img, ring[i][0], ring[i][1], 12, ink::kOutline);
    disc(img, ring[i][0], ring[i][1], 10, colours[i]);
    disc(img, ring[i][0] - 3, ring[i][1] - 3, 3, ink::kWhite);
    text(img, ring[i][0] - 3, ring[i][1] - 4, std::to_string(i + 1), ink::kOutline, 1, Font::Short);
  }
  centredText(img, 160, 96, "14 foes", ink::kRedLight, ink::kOutline);
  centredText(img, 160, 176, "One hero. One star to throw.", kSnow.at(12), ink::kOutline);
  return img;
}

IndexedImage startMenu(int selected) {
  IndexedImage img = nightBackdrop(303);
  menuFrame(img, "- START -");
  // One picture is made for each position of the choice; a value other than 0 or 1 leaves both
  // entries unmarked.
  choice(img, W / 2, 112, "GO ON", selected == 0);
  choice(img, W / 2, 140, "HELP", selected == 1);
  return img;
}

IndexedImage helpPage() {
  IndexedImage img = nightBackdrop(404);
  titleText(img, W / 2, 6, "HOW TO PLAY", 2, kFire, 13 * L, 5 * L, ink::kOutline);
  panel(img, 14, 44, 306, 168);
  const struct {
    const char* key;
    const char* what;
  } lines[] = {
      {"Left, Right", "walk"},
      {"Insert", "throw the star"},
      {"Up, Down", "choose in menus"},
      {"Enter", "OK in menus"},
  };
  // The rows start at 52, 70, 88 and 106, which leaves y at 124 and the two sentences at 128 and
  // 144. A fifth row would push the last sentence to 162, only 6 rows from the panel's lower edge.
  int y = 52;
  for (const auto& l : lines) {
    shadowText(img, 30, y, l.key, ink::kYellow, ink::kOutline);
    shadowText(img, 150, y, l.what, kSnow.at(13), ink::kOutline);
    y += 18;
  }
  shadowText(img, 30, y + 4, "The star flies up and falls.", kSnow.at(9), ink::kOutline);
  shadowText(img, 30, y + 20, "Mind where it lands!", kSnow.at(9), ink::kOutline);
  centredText(img, W / 2, 178, "Press any key", kStone.at(20), ink::kOutline);
  return img;
}

IndexedImage soundMenu(int selected) {
  IndexedImage img = nightBackdrop(505);
  menuFrame(img, "- SOUND -");
  choice(img, W / 2, 112, "SOUND ON", selected == 0);
  choice(img, W / 2, 140, "SOUND OFF", selected == 1);
  return img;
}

IndexedImage newGamePrompt() {
  IndexedImage img = blankImage(W, H);
  verticalGradient(img, 0, 0, W, 150, kViolet, 0, 7 * L);
  stars(img, 606, 80, 100);
  fillBelow(img, ridge(607, W, 150, 6), H, kStone, 5 * L, 1 * L);
  // The hero's cap left on a grave mound, under a bare tree.
  ellipse(img, 160, 168, 40, 10, kEarth.at(3));
  rect(img, 150, 140, 170, 166, kStone.at(12));
  ellipse(img, 160, 140, 10, 6, kStone.at(12));
  rect(img, 158, 144, 162, 160, kStone.at(6));
  rect(img, 154, 148, 166, 151, kStone.at(6));
  polygon(img, {{172, 166}, {184, 166}, {174, 158}}, ink::kRed);
  thickLine(img, 250, 170, 256, 100, 2, kEarth.at(1));
  thickLine(img, 254, 120, 280, 96, 1, kEarth.at(1));
  thickLine(img, 254, 130, 230, 108, 1, kEarth.at(1));
  titleText(img, W / 2, 34, "THE HERO FELL", 2, kRock, 14 * L, 6 * L, ink::kOutline);
  // The text row of the question stays black, on a framed plate.
  panel(img, kPromptTextLeft - 12, kPromptTextTop - 8, kPromptTextRight + 12, kPromptTextBottom + 8);
  // Entry 0 matches the black background of the game's own text, so the prompt leaves no visible
  // box. The clear area exceeds the text by 4 columns and 2 rows on each side and must be drawn
  // after the panel.
  rect(img, kPromptTextLeft - 4, kPromptTextTop - 2, kPromptTextRight + 4, kPromptTextBottom + 2, ink::kBlack);
  return img;
}

IndexedImage room(int number) {
  IndexedImage (*const rooms[8])() = {nullptr, meadow, forest, cave, cliffs, ruins, lake, volcano};
  // A number outside 1 to 7 falls back to room 7, so the null at index 0 is never called.
  IndexedImage img = rooms[number < 1 || number > 7 ? 7 : number]();
  statusPlaque(img);
  return img;
}

// Calls the painter directly, which skips the plaque that room() adds.
IndexedImage closingScene() { return lake(); }

IndexedImage introScene() {
  IndexedImage img = blankImage(W, H);
  verticalGradient(img, 0, 0, W, kIntroGroundY, kSky, 10 * L, 27 * L);
  glow(img, 60, 40, 16, kFire, 13 * L, 10 * L);
  cloud(img, 150, 30, 10, kSnow, 14 * L, 7 * L);
  cloud(img, 260, 56, 14, kSnow, 14 * L, 6 * L);
  fillBelow(img, ridge(71, W, 96, 14), kIntroGroundY, kViolet, 9 * L, 5 * L);
  fillBelow(img, ridge(72, W, 116, 8), kIntroGroundY, kLeaf, 9 * L, 5 * L);
  for (int x = 10; x < W; x += 45) pine(img, x, 124 + (x * 3) % 7, 26, kLeaf, 6);
  ground(img, kIntroGroundY, kEarth, 9, 4, kEarth.at(10));
  // Leaves 12 rows of earth for the walking figures. The grass starts at 12 steps and darkens by
  // one every 8 rows, down to 5 at the bottom, apart from the lighter tufts.
  shade(img, 0, kIntroGroundY + 12, W, H, kLeaf,
        [&](int x, int y) { return (13 - (y - kIntroGroundY) / 8) * L + ((x * 31 + y * 17) % 89 < 18 ? L : 0); });
  centredText(img, 160, 6, "Borvik sets out...", kSnow.at(15), ink::kOutline);
  return img;
}

}  // namespace art
