// SPDX-License-Identifier: GPL-2.0-or-later
// The figures of the set, drawn by code: hero, shot, the three enemy kinds and the intro's four figures.
//
// Each figure is drawn facing right from a few shapes and a pose, ringed with
// the outline colour and mirrored for the left-facing frames. Enemies that
// walk are drawn one row higher in each later frame, because the game draws
// frame n one row lower (top at BaseY + n): so their feet stay on one line.
#include "tools/assetkit/art/figures.h"

#include "tools/assetkit/art/canvas.h"

namespace art {
namespace {

using assetkit::blankImage;
using assetkit::IndexedImage;
using namespace ink;

// sin of k x 11.25 degrees, times 1024, k = 0..8.
constexpr int kSinQuarter[9] = {0, 200, 392, 569, 724, 851, 946, 1004, 1024};
int sin32(int k) {  // k in 32nds of a turn
  k &= 31;
  if (k <= 8) return kSinQuarter[k];
  if (k <= 16) return kSinQuarter[16 - k];
  if (k <= 24) return -kSinQuarter[k - 16];
  return -kSinQuarter[32 - k];
}
int cos32(int k) { return sin32(k + 8); }

// A pose of the hero: where the feet and hands are relative to the hips.
struct Pose {
  int frontFoot, backFoot;  // x offsets of the feet from the hips
  int frontLift, backLift;  // rows a foot is raised
  int bob;                  // rows the body is raised
  int arm;                  // x offset of the front hand
};

IndexedImage drawHero(const Pose& p) {
  IndexedImage f = blankImage(kHeroWidth, kHeroHeight);
  const int hipY = 22 - p.bob, hipX = 10;
  // Back leg and arm first, in darker colours, so the near ones cover them.
  thickLine(f, hipX - 1, hipY, hipX - 1 + p.backFoot, 28 - p.backLift, 1, kBlueDark);
  rect(f, hipX - 3 + p.backFoot, 28 - p.backLift, hipX + 1 + p.backFoot, 31 - p.backLift, kBoot);
  thickLine(f, hipX, hipY - 8, hipX - p.arm, hipY - 2, 1, kSkinDark);
  // Body: tunic with a belt, shaded on its back.
  rect(f, hipX - 4, hipY - 10, hipX + 4, hipY + 1, kBlue);
  rect(f, hipX - 4, hipY - 10, hipX - 2, hipY + 1, kBlueDark);
  rect(f, hipX + 2, hipY - 10, hipX + 4, hipY - 6, kBlueLight);
  rect(f, hipX - 4, hipY - 2, hipX + 4, hipY - 1, kGold);
  // Front leg with its boot.
  thickLine(f, hipX + 1, hipY, hipX + 1 + p.frontFoot, 28 - p.frontLift, 1, kBlue);
  rect(f, hipX - 1 + p.frontFoot, 28 - p.frontLift, hipX + 4 + p.frontFoot, 31 - p.frontLift, kBoot);
  put(f, hipX + 3 + p.frontFoot, 28 - p.frontLift, kBrown);
  // Head: face, hair at the back, a red cap with a pointed tip.
  const int headY = hipY - 14;
  disc(f, hipX + 1, headY, 4, kSkin);
  rect(f, hipX - 3, headY - 2, hipX, headY + 3, kHair);
  put(f, hipX + 3, headY - 1, kEye);
  put(f, hipX + 5, headY + 1, kSkinDark);
  rect(f, hipX + 2, headY + 3, hipX + 4, headY + 4, kSkinDark);
  rect(f, hipX - 4, headY - 4, hipX + 5, headY - 2, kRed);
  polygon(f, {{hipX - 4, headY - 3}, {hipX + 2, headY - 3}, {hipX - 7, headY - 6}}, kRed);
  put(f, hipX - 7, headY - 6, kRedLight);
  rect(f, hipX - 4, headY - 2, hipX + 5, headY - 1, kRedDark);
  // Front arm and hand.
  thickLine(f, hipX + 1, hipY - 8, hipX + 1 + p.arm, hipY - 3, 1, kBlueLight);
  disc(f, hipX + 1 + p.arm, hipY - 2, 1, kSkin);
  outline(f, kOutline);
  return f;
}

// A slime: a dome squashed by `squash` (negative stretches it), eyes looking
// right, its base on row `base` and raised by `lift` rows.
IndexedImage drawHopper(int width, int height, int base, int squash, int lift, uint8_t body, uint8_t dark,
                        uint8_t light) {
  IndexedImage f = blankImage(width, height);
  const int cx = width / 2, rx = 9 + squash / 2, ry = 8 - squash;
  const int cy = base - lift - ry;
  ellipse(f, cx, cy, rx, ry, body);
  rect(f, cx - rx, cy, cx + rx + 1, cy + ry + 1, body);
  ellipse(f, cx, cy + ry - 1, rx, 1, dark);
  ellipse(f, cx - 3, cy - ry / 2, 2, 1, light);
  // Two horns and a pair of eyes with white.
  polygon(f, {{cx - 5, cy - ry + 2}, {cx - 3, cy - ry + 1}, {cx - 6, cy - ry - 3}}, kGold);
  polygon(f, {{cx + 3, cy - ry + 1}, {cx + 5, cy - ry + 2}, {cx + 6, cy - ry - 3}}, kGold);
  rect(f, cx + 1, cy - 2, cx + 4, cy + 1, kWhite);
  rect(f, cx + 5, cy - 2, cx + 8, cy + 1, kWhite);
  rect(f, cx + 3, cy - 1, cx + 4, cy + 1, kEye);
  rect(f, cx + 7, cy - 1, cx + 8, cy + 1, kEye);
  rect(f, cx + 3, cy + 3, cx + 8, cy + 4, dark);
  outline(f, kOutline);
  return f;
}

IndexedImage drawFlyer(int wingPhase) {
  IndexedImage f = blankImage(28, 20);
  const int cx = 14, cy = 10;
  // Wings: up (0) or down (1), purple membranes with dark ribs.
  const int tipY = wingPhase == 0 ? 1 : 18, midY = wingPhase == 0 ? 4 : 15;
  polygon(f, {{cx - 3, cy - 1}, {cx - 9, midY}, {cx - 13, tipY}, {cx - 10, cy + 1}, {cx - 6, cy + 2}}, kPurple);
  polygon(f, {{cx + 3, cy - 1}, {cx + 9, midY}, {cx + 13, tipY}, {cx + 10, cy + 1}, {cx + 6, cy + 2}}, kPurple);
  line(f, cx - 3, cy, cx - 13, tipY, kPurpleDark);
  line(f, cx + 3, cy, cx + 13, tipY, kPurpleDark);
  line(f, cx - 4, cy + 1, cx - 9, midY, kPurpleLight);
  line(f, cx + 4, cy + 1, cx + 9, midY, kPurpleLight);
  // Body, ears, a red eye looking right, small fangs.
  ellipse(f, cx, cy + 1, 4, 4, kPurpleDark);
  ellipse(f, cx + 1, cy, 3, 3, kPurple);
  put(f, cx - 2, cy - 4, kPurple);
  put(f, cx + 3, cy - 4, kPurple);
  put(f, cx - 2, cy - 5, kPurpleDark);
  put(f, cx + 3, cy - 5, kPurpleDark);
  rect(f, cx + 2, cy - 1, cx + 4, cy + 1, kRed);
  put(f, cx + 3, cy - 1, kYellow);
  put(f, cx + 2, cy + 3, kWhite);
  put(f, cx + 4, cy + 3, kWhite);
  outline(f, kOutline);
  return f;
}

IndexedImage drawBeetle(int height, int base, int phase) {
  IndexedImage f = blankImage(32, height);
  const int shellTop = base - 26, shellY = base - 14;
  // Six legs, alternating with the phase.
  for (int leg = 0; leg < 3; ++leg) {
    const int x = 9 + leg * 7, swing = ((leg + phase) % 2) ? 2 : -2;
    thickLine(f, x, shellY + 2, x + swing, base - 2, 0, kGreyDark);
    rect(f, x + swing - 1, base - 2, x + swing + 2, base, kGreyDark);
  }
  // The armoured shell, shaded dome with a gold rim and rivets.
  ellipse(f, 15, shellY, 13, 12, kSteel);
  rect(f, 2, shellY, 29, shellY + 5, kSteel);
  ellipse(f, 12, shellY - 5, 7, 5, kBlueLight);
  ellipse(f, 11, shellY - 6, 3, 2, kWhite);
  rect(f, 2, shellY + 4, 29, shellY + 6, kGold);
  for (int x = 6; x < 28; x += 6) put(f, x, shellY + 5, kOrange);
  line(f, 15, shellTop + 1, 15, shellY + 3, kBlueDark);
  // Head with a horn, looking right.
  ellipse(f, 28, shellY + 1, 3, 4, kGreyDark);
  polygon(f, {{27, shellY - 2}, {30, shellY - 2}, {31, shellY - 9}}, kGreyLight);
  rect(f, 28, shellY, 30, shellY + 2, kRed);
  put(f, 29, shellY, kYellow);
  outline(f, kOutline);
  return f;
}

IndexedImage drawStar(int turn) {  // turn in 32nds
  IndexedImage f = blankImage(20, 14);
  const int cx = 10, cy = 7;
  std::vector<Point> points;
  for (int i = 0; i < 8; ++i) {
    const int k = turn + i * 4, r = i % 2 == 0 ? 6 * 1024 : 2 * 1024 + 512;
    points.push_back({cx + (cos32(k) * r / 1024 + 512) / 1024, cy + (sin32(k) * r / 1024 + 512) / 1024});
  }
  polygon(f, points, kGold);
  for (int i = 0; i < 8; i += 2) line(f, cx, cy, points[size_t(i)].x, points[size_t(i)].y, kYellow);
  disc(f, cx, cy, 1, kWhite);
  outline(f, kRedDark);
  return f;
}

IndexedImage drawBalloon() {
  IndexedImage f = blankImage(40, 60);
  // Envelope of red with gold gores that follow its curve, shaded on the right.
  ellipse(f, 20, 18, 17, 17, kRed);
  polygon(f, {{5, 26}, {35, 26}, {24, 42}, {16, 42}}, kRed);
  for (int y = 2; y < 42; ++y) {
    int half = 0;
    while (get(f, 20 + half + 1, y)) ++half;
    for (int gore : {-2, 0, 2}) {
      const int x = 20 + gore * half / 4;
      put(f, x, y, kGold);
      put(f, x + 1, y, kGold);
    }
  }
  ellipse(f, 13, 10, 4, 5, kRedLight);
  for (int y = 2; y < 42; ++y)
    for (int x = 28; x < 40; ++x)
      if (get(f, x, y) == kRed && ((x + y) % 2 == 0 || x > 32)) put(f, x, y, kRedDark);
  // Ropes, and the basket with its passenger.
  line(f, 16, 42, 15, 50, kTan);
  line(f, 24, 42, 25, 50, kTan);
  disc(f, 20, 47, 2, kSkin);
  rect(f, 18, 44, 23, 45, kRed);
  rect(f, 14, 50, 27, 57, kBrown);
  for (int x = 15; x < 27; x += 3) line(f, x, 50, x, 56, kTan);
  rect(f, 14, 50, 27, 51, kTan);
  outline(f, kOutline);
  return f;
}

}  // namespace

Frames hero() {
  const Pose walk[4] = {
      {5, -4, 0, 1, 0, 4},   // stride: front foot ahead, back heel up
      {1, -1, 0, 2, 1, 1},   // passing, body raised
      {-4, 5, 1, 0, 0, -3},  // stride with the other foot ahead
      {-1, 1, 2, 0, 1, -1},  // passing again
  };
  Frames frames;
  for (const Pose& p : walk) frames.push_back(drawHero(p));
  for (int i = 0; i < 4; ++i) frames.push_back(mirrored(frames[size_t(i)]));
  return frames;
}

Frames shot() {
  Frames frames;
  for (int i = 0; i < 8; ++i) frames.push_back(drawStar(i));
  return frames;
}

Frames hopper() {
  // A hop in four beats: crouch, spring, top of the hop, land.
  const int squash[4] = {3, -2, -1, 2}, lift[4] = {0, 3, 5, 1};
  Frames frames;
  for (int n = 1; n <= 8; ++n) {
    const int beat = (n - 1) % 4;
    IndexedImage f = drawHopper(24, 32, 31 - n, squash[beat], lift[beat], kGreen, kGreenDark, kGreenLight);
    frames.push_back(n <= 4 ? f : mirrored(f));
  }
  return frames;
}

Frames flyer() {
  Frames frames = {drawFlyer(0), drawFlyer(1)};
  frames.push_back(mirrored(frames[0]));
  frames.push_back(mirrored(frames[1]));
  return frames;
}

Frames beetle() {
  Frames frames;
  for (int n = 1; n <= 4; ++n) {
    IndexedImage f = drawBeetle(34, 34 - n, (n - 1) % 2);
    frames.push_back(n <= 2 ? f : mirrored(f));
  }
  return frames;
}

Frames introRunner() {
  const Pose run[3] = {{6, -5, 0, 2, 0, 5}, {1, -1, 1, 3, 2, 0}, {-5, 6, 2, 0, 0, -4}};
  Frames frames;
  for (const Pose& p : run) frames.push_back(drawHero(p));
  return frames;
}

Frames introHopper() {
  const int squash[5] = {3, -2, -2, 0, 2}, lift[5] = {0, 3, 6, 4, 1};
  Frames frames;
  for (int i = 0; i < 5; ++i)
    frames.push_back(mirrored(drawHopper(24, 32, 31, squash[i], lift[i], kPurple, kPurpleDark, kPurpleLight)));
  return frames;
}

Frames introFlyer() { return {mirrored(drawFlyer(0)), mirrored(drawFlyer(1))}; }

Frames introBalloon() { return {drawBalloon()}; }

}  // namespace art
