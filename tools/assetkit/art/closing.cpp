// SPDX-License-Identifier: GPL-2.0-or-later
// The closing animation: the hero comes home to the lake at dawn, a burst of stars, and the thanks.
//
// Its parts are chosen so that the encoder meets every chunk kind: the first
// picture (a byte run) with palette fades and a rippling water colour cycle
// (colour chunks), small changes (line deltas), two pictures of scattered
// sparks (copies), a black picture (black), and text on black.
#include "tools/assetkit/art/closing.h"

#include "tools/assetkit/art/canvas.h"
#include "tools/assetkit/art/figures.h"
#include "tools/assetkit/art/palette.h"
#include "tools/assetkit/art/pictures.h"

namespace art {
namespace {

using assetkit::Dac;
using assetkit::IndexedImage;
using assetkit::animation::Picture;

constexpr int kFadeSteps = 8;
constexpr int kWalkPictures = 32;
constexpr int kLetterPictures = 16;
constexpr int kSparkPictures = 2;
constexpr int kThanksPictures = 16;
constexpr int kHoldPictures = 5;

Dac scaled(const Dac& d, int step, int steps) {
  Dac out{};
  for (size_t i = 0; i < d.size(); ++i) out[i] = uint8_t(d[i] * step / steps);
  return out;
}

// Turns the bright water entries round by `shift`, so the ripples run.
Dac rippled(const Dac& d, int shift) {
  Dac out = d;
  constexpr int kFirst = kWater.first + 10, kCount = 8;
  for (int i = 0; i < kCount; ++i)
    for (int c = 0; c < 3; ++c) out[size_t(kFirst + i) * 3 + c] = d[size_t(kFirst + (i + shift) % kCount) * 3 + c];
  return out;
}

void draw(IndexedImage& img, const IndexedImage& sprite, int x, int y) {
  for (int sy = 0; sy < sprite.height; ++sy)
    for (int sx = 0; sx < sprite.width; ++sx)
      if (uint8_t c = sprite.at(sx, sy)) put(img, x + sx, y + sy, c);
}

}  // namespace

std::vector<Picture> closingPictures() {
  const IndexedImage scene = closingScene();
  const Dac& full = dac();
  const auto walker = hero();
  const auto stars = shot();
  const int heroY = kHeroTopY[6];
  std::vector<Picture> out;

  for (int step = 1; step <= kFadeSteps; ++step) out.push_back({scene, scaled(full, step, kFadeSteps)});

  for (int i = 0; i < kWalkPictures; ++i) {
    IndexedImage img = scene;
    draw(img, walker[size_t(i % 4)], -20 + i * 5, heroY);
    out.push_back({img, rippled(full, i)});
  }
  const IndexedImage home = out.back().image;

  const std::string words = "THE END";
  for (int i = 0; i < kLetterPictures; ++i) {
    IndexedImage img = home;
    const size_t shown = std::min(words.size(), size_t(i / 2 + 1));
    titleText(img, 222, 56, words.substr(0, shown) + std::string(words.size() - shown, ' '), 3, kFire, 13 * 256,
              5 * 256, ink::kOutline);
    out.push_back({img, rippled(full, kWalkPictures + i)});
  }

  Random r{0xB0B1C};
  for (int i = 0; i < kSparkPictures; ++i) {
    IndexedImage img = assetkit::blankImage(320, 200);
    for (uint8_t& p : img.pixels) {
      const uint32_t n = r.next();
      p = n % 3 == 0   ? kFire.at(int(n >> 8) % 14)
          : n % 3 == 1 ? kSnow.at(int(n >> 12) % 16)
                       : kSky.at(int(n >> 16) % 8);
    }
    out.push_back({img, full});
  }
  out.push_back({assetkit::blankImage(320, 200), full});

  for (int i = 0; i < kThanksPictures; ++i) {
    IndexedImage img = assetkit::blankImage(320, 200);
    if (i >= 0) centredText(img, 160, 40, "Thank you", kSnow.at(14), ink::kOutline, 2);
    if (i >= 4) centredText(img, 160, 76, "for playing", kSnow.at(12), ink::kOutline, 2);
    if (i >= 8) titleText(img, 160, 112, "BORVIK 2", 2, kFire, 13 * 256, 4 * 256, ink::kOutline);
    draw(img, stars[size_t(i % 8)], 150, 160);
    out.push_back({img, full});
  }
  for (int i = 0; i < kHoldPictures; ++i) out.push_back(out.back());
  return out;
}

}  // namespace art
