// SPDX-License-Identifier: GPL-2.0-or-later
// One true-colour overview image of a generated set: pictures, rooms with their figures in place, sprites, animation.
#include "tools/assetkit/art/contact_sheet.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/art/asset_set.h"
#include "tools/assetkit/art/canvas.h"
#include "tools/assetkit/art/figures.h"
#include "tools/assetkit/art/palette.h"
#include "tools/assetkit/art/pictures.h"
#include "tools/assetkit/game_readers.h"
#include "tools/assetkit/picture_file.h"
#include "tools/assetkit/png_io.h"
#include "tools/assetkit/sprite_file.h"

namespace art {
namespace {

using assetkit::IndexedImage;
using assetkit::Rgb8;

// Lays out a set on one sheet in three bands: pictures, sprite frames, then thumbnails of the
// animation. The sprite sets are decoded first, because the room pictures get figures drawn into
// them. A cursor (x, y, rowHeight) runs through all bands: place wraps it to a new row when
// needed, the drawing follows, and the caller then moves x on. The sheet gains rows as pixels land
// on it, so its height is known only at the end.
constexpr int kSheetWidth = 1296;
constexpr int kGap = 8;
// The 16 rows of a label's glyphs and two rows of space below.
constexpr int kLabel = 18;

// RGB pixels, three bytes each, row after row. The fixed width keeps existing pixels in place when
// rows are added.
struct Sheet {
  int width = kSheetWidth, height = 0;
  std::vector<uint8_t> rgb;
  void grow(int rows) {
    if (rows > height) {
      // Only the new bytes get the value 40, a dark grey background.
      rgb.resize(size_t(width) * size_t(rows) * 3, 40);
      height = rows;
    }
  }
  void set(int x, int y, const uint8_t* c) {
    if (x < 0 || y < 0 || x >= width) return;
    // Must come before the copy, which needs row y to exist. Pixels off the left, right or top are
    // dropped, but any lower row extends the sheet.
    grow(y + 1);
    std::memcpy(&rgb[(size_t(y) * size_t(width) + size_t(x)) * 3], c, 3);
  }
};

// Draws an indexed image with a palette, each pixel scale x scale; index 0
// is skipped when transparent (sprites).
void blit(Sheet& s, const IndexedImage& img, const Rgb8& pal, int x, int y, int scale, bool transparent) {
  for (int py = 0; py < img.height * scale; ++py)
    for (int px = 0; px < img.width * scale; ++px) {
      // The division repeats source pixels: at scale 3, columns 0 to 2 all read source column 0.
      const uint8_t i = img.at(px / scale, py / scale);
      if (!(transparent && i == 0)) s.set(x + px, y + py, &pal[size_t(i) * 3]);
    }
}

void label(Sheet& s, int x, int y, const std::string& text) {
  // As wide as the text, so nothing is clipped here; only what passes the sheet's edge is lost.
  IndexedImage img = assetkit::blankImage(textWidth(text), 16);
  art::text(img, 0, 0, text, 1);
  static const uint8_t white[3] = {230, 230, 230};
  for (int py = 0; py < 16; ++py)
    for (int px = 0; px < img.width; ++px)
      if (img.at(px, py)) s.set(x + px, y + py, white);
}

void drawSprite(IndexedImage& img, const IndexedImage& f, int x, int y) {
  for (int sy = 0; sy < f.height; ++sy)
    for (int sx = 0; sx < f.width; ++sx)
      if (uint8_t c = f.at(sx, sy)) put(img, x + sx, y + sy, c);
}

// The room as a frame of play shows it: hero, a shot in flight, both enemies
// and the status lines at full health with all enemies left.
IndexedImage preview(int n, IndexedImage img, const std::map<std::string, std::vector<IndexedImage>>& sets) {
  // Both tables are indexed by room number, which starts at 1, so entry 0 is a filler. baseY holds
  // one base row for each of the two enemies.
  const char* enemyFile[8] = {"",          "kel18.kel", "kel19.kel", "kel18.kel",
                              "kel17.kel", "kel18.kel", "kel17.kel", "kel19.kel"};
  const int baseY[8][2] = {{0, 0}, {85, 85}, {100, 100}, {120, 120}, {30, 38}, {137, 137}, {50, 50}, {120, 120}};
  // at() throws if the set is missing, instead of adding an empty one.
  const auto& heroFrames = sets.at("kel15.kel");
  const auto& shotFrames = sets.at("kel16.kel");
  const auto& enemy = sets.at(enemyFile[n]);
  drawSprite(img, heroFrames[0], 100, kHeroTopY[n]);
  drawSprite(img, shotFrames[2], 100, kHeroTopY[n] - 40);
  drawSprite(img, enemy[0], 170, baseY[n][0] + 1);
  // Frame numbers count from 1 and frame n has its top at base + n. With 8 frames this takes index
  // 4, frame 5, five rows below the base.
  drawSprite(img, enemy[enemy.size() / 2], 250, baseY[n][1] + int(enemy.size() / 2) + 1);
  // Clears a box one pixel larger on each side than the two status lines, which cover columns 5 to
  // 70.
  rect(img, 4, 2, 72, 6, 0);
  line(img, 5, 4, 70, 4, kEnemiesLine);
  line(img, 5, 3, 70, 3, kHealthLine);
  return img;
}

}  // namespace

assetkit::Bytes contactSheet(const std::string& dir) {
  Sheet s;
  std::map<std::string, std::vector<IndexedImage>> sets;
  for (const AssetFile& f : assetFiles())
    if (f.kind == Kind::Sprites)
      sets[f.name] = assetkit::sprites::decode(assetkit::readFile(dir + "/" + f.name), f.name);

  int x = kGap, y = kGap, rowHeight = 0;
  // Call before drawing a block, as it may move x and y. It does not advance x. Pictures 320 wide
  // start at 8, 336 and 664; a fourth at 992 would end at 1312, past 1296, and wraps.
  auto place = [&](int w, int h) {
    if (x + w > kSheetWidth) {
      x = kGap;
      y += rowHeight + kGap;
      rowHeight = 0;
    }
    rowHeight = std::max(rowHeight, h);
  };
  const char* rooms[8] = {"", "kel13.kel", "kel8.kel", "kel7.kel", "kel10.kel", "kel9.kel", "kel6.kel", "kel4.kel"};
  for (const AssetFile& f : assetFiles()) {
    if (f.kind != Kind::Picture) continue;
    const auto d = assetkit::picture::decode(assetkit::readFile(dir + "/" + f.name), f.name);
    IndexedImage img = d.image;
    for (int n = 1; n <= 7; ++n)
      if (f.name == std::string(rooms[n])) img = preview(n, img, sets);
    place(320, 200 + kLabel);
    // 39 characters of 8 pixels make 312, which stays within the picture's 320.
    label(s, x, y, (std::string(f.name) + "  " + f.shows).substr(0, 39));
    blit(s, img, assetkit::widenDac(d.palette), x, y + kLabel, 1, false);
    x += 320 + kGap;
  }
  // Starts a new band below the tallest block of the last row. rowHeight must be cleared, or the
  // old height would count again at the next wrap.
  x = kGap;
  y += rowHeight + kGap * 3;
  rowHeight = 0;
  const Rgb8 pal = assetkit::widenDac(dac());
  for (const AssetFile& f : assetFiles()) {
    if (f.kind != Kind::Sprites) continue;
    const auto& frames = sets[f.name];
    // The first frame sets the scale for the whole set, so there must be one. A 60-row figure
    // becomes 120 rows, a 32-row one 96.
    const int scale = frames[0].height > 40 ? 2 : 3;
    int w = 0, h = 0;
    for (const auto& fr : frames) {
      w += fr.width * scale + 4;
      h = std::max(h, fr.height * scale);
    }
    // Narrow sets are widened to their name, so that neighbouring labels do not run together.
    w = std::max(w, textWidth(f.name) + 8);
    place(w, h + kLabel);
    label(s, x, y, f.name);
    int fx = x;
    for (const auto& fr : frames) {
      blit(s, fr, pal, fx, y + kLabel, scale, true);
      fx += fr.width * scale + 4;
    }
    x += w + kGap * 3;
  }
  x = kGap;
  y += rowHeight + kGap * 3;
  rowHeight = 0;
  const auto pictures = assetkit::game::playFrames(assetkit::readFile(dir + "/h1.rvd"), "h1.rvd");
  label(s, x, y, "h1.rvd: every 6th of " + std::to_string(pictures.size()) + " pictures, half size");
  // The label was drawn outside place, so its height is added by hand.
  y += kLabel;
  for (size_t i = 0; i < pictures.size(); i += 6) {
    // Takes the even columns and rows, which needs pictures of at least 319 x 199.
    IndexedImage half = assetkit::blankImage(160, 100);
    for (int py = 0; py < 100; ++py)
      for (int px = 0; px < 160; ++px)
        half.pixels[size_t(py) * 160 + size_t(px)] = pictures[i].image.at(px * 2, py * 2);
    place(160, 100);
    // Each thumbnail uses its own picture's palette, so palette fades show.
    blit(s, half, assetkit::widenDac(pictures[i].palette), x, y, 1, false);
    x += 160 + kGap;
  }
  // Adds the bottom margin, and any rows that transparent pixels left unwritten, before the height
  // is passed on.
  s.grow(y + rowHeight + kGap);
  return assetkit::png::encodeRgb(s.width, s.height, s.rgb);
}

}  // namespace art
