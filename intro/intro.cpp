// SPDX-License-Identifier: GPL-2.0-or-later
// The intro sequence: two faded title pictures, then four sprite figures moving over a picture.
#include "intro/intro.h"

#include <cstdint>

#include "assets/assets.h"
#include "platform/pc.h"
#include "screen/screen.h"

namespace intro {
namespace {

constexpr int16_t kLastStep = 80;     // steps 0..80
constexpr uint32_t kLeadInMs = 1000;  // the scene's picture stands still this long
constexpr uint32_t kStepMs = 200;     // each composed step stays on screen this long
constexpr char kEscChar = 27;

// The figures of the scene and the files they come from, in loading order.
struct Figures {
  assets::SpriteSet rightWalker;     // "lumora4.rvd": moves right, frames 1..3
  assets::SpriteSet leftWalker;      // "lumora5.rvd": moves left, frames 1..5
  assets::SpriteSet fastLeftWalker;  // "lumora3.rvd": moves left faster, frames 1..2
  assets::SpriteSet riser;           // "lumora2.rvd": rises, frame 1
};

// A counter of the walking cycle: 1, 2, .., limit, then 1 again.
int16_t nextInCycle(int16_t counter, int16_t limit) { return counter >= limit ? int16_t(1) : int16_t(counter + 1); }

// The row offset of the bobbing figures. All three take it from the first
// figure's counter, whatever frame they show: kept, as the scene has always
// moved this way.
int16_t bobFromFirstFiguresCounterQuirk(int16_t i) { return i; }

// Draws frame n of a set; a set with fewer frames than the scene asks for
// shows nothing in that place instead of reading a frame that is not there.
void drawFigure(const assets::SpriteSet& set, int16_t n, int16_t x, int16_t y) {
  if (n < 1 || n > set.count) return;
  assets::drawSprite(set.frames[n], x, y);
}

// The title pictures: the first with its own palette, the second in the same colours.
void showTitles() {
  assets::loadPicture("lumora6.rvd");
  assets::loadPalette("lumora6.rvd");
  screen::fadeIn();
  screen::fadeOut();
  assets::loadPicture("lumora1.rvd");
  screen::fadeIn();
  screen::fadeOut();
}

// Composes step s off screen in the frame block and shows it with one copy.
void showStep(const Figures& f, uint8_t frameBlock, uint8_t backgroundBlock, int16_t s, int16_t i, int16_t j,
              int16_t k) {
  screen::selectBlock(frameBlock);
  screen::putBlock(backgroundBlock);
  const int16_t bob = bobFromFirstFiguresCounterQuirk(i);
  drawFigure(f.riser, 1, 90, int16_t(200 - 5 * s));
  drawFigure(f.rightWalker, i, int16_t(7 * s), int16_t(100 + bob));
  drawFigure(f.leftWalker, j, int16_t(230 - 7 * s), int16_t(100 + bob));
  drawFigure(f.fastLeftWalker, k, int16_t(320 - 10 * s), int16_t(30 + bob));
  screen::selectBlock(screen::ScreenSlot);
  screen::putBlock(frameBlock);
}

// The scene: the figures over "lumora7.rvd" for 81 steps.
void playScene() {
  screen::initBlocks();
  Figures f;
  assets::loadSpriteSet(f.rightWalker, "lumora4.rvd");
  assets::loadSpriteSet(f.leftWalker, "lumora5.rvd");
  assets::loadSpriteSet(f.fastLeftWalker, "lumora3.rvd");
  assets::loadSpriteSet(f.riser, "lumora2.rvd");

  uint8_t frameBlock = 0;
  uint8_t backgroundBlock = 0;
  screen::newBlock(frameBlock, 320, 200);
  screen::newBlock(backgroundBlock, 320, 200);

  // The screen is black since the last fade: the picture appears in one step.
  assets::loadPicture("lumora7.rvd");
  assets::loadPalette("lumora7.rvd");
  screen::setPalette();
  screen::getBlockAt(frameBlock, 0, 0);
  screen::getBlockAt(backgroundBlock, 0, 0);
  platform::text::delay(kLeadInMs);

  int16_t i = 0, j = 0, k = 0;
  for (int16_t s = 0; s <= kLastStep; ++s) {
    i = nextInCycle(i, 3);
    j = nextInCycle(j, 5);
    k = nextInCycle(k, 2);
    showStep(f, frameBlock, backgroundBlock, s, i, j, k);
    platform::text::delay(kStepMs);
  }

  // Only the first waiting key is looked at; the others stay in the buffer.
  if (platform::text::keyPressed() && platform::text::readKey() == kEscChar) {
    screen::fatalStop("By!");
  }

  screen::freeBlock(frameBlock);
  screen::freeBlock(backgroundBlock);
  // The sets stay loaded until the program ends.
}

}  // namespace

void introMain() {
  assets::setFileFailures(assets::FileFailures::RuntimeError);
  if (!screen::openGraphics()) return;  // no VGA: nothing is shown
  showTitles();
  playScene();
  screen::fadeOut();  // the display stays in mode 13h, every colour black
}

}  // namespace intro
