// SPDX-License-Identifier: GPL-2.0-or-later
// The title sequence: two title pictures, the start menu with its help page, and the sound menu.
#include <cstdint>

#include "assets/assets.h"
#include "game/game.h"
#include "platform/pc.h"
#include "platform/program_image.h"
#include "screen/screen.h"

namespace game {

uint8_t SoundEnabled = 0;
const platform::LoadTimeValues kLoadTimeValues{SoundEnabled};

namespace {

constexpr uint16_t kMenuWidth = platform::kScreenWidth;
constexpr uint16_t kMenuHeight = platform::kScreenHeight;

bool togglesMenu(uint8_t key) { return key == kKeyUp || key == kKeyDown; }

// Shows a title picture for the length of its two fades.
void showTitle(const char* name, bool ownPalette) {
  assets::loadPicture(name);
  if (ownPalette) assets::loadPalette(name);
  screen::fadeIn();
  screen::fadeOut();
}

// Draws a menu picture on the screen, takes its palette and keeps a copy in block.
void keepMenuPicture(uint8_t block, const char* name) {
  assets::loadPicture(name);
  assets::loadPalette(name);
  screen::getBlock(block);
}

// The start menu; returns true when Enter was pressed with the help page selected.
bool startMenu() {
  uint8_t pictureA = 0;
  uint8_t pictureB = 0;
  screen::newBlock(pictureA, kMenuWidth, kMenuHeight);
  screen::newBlock(pictureB, kMenuWidth, kMenuHeight);
  keepMenuPicture(pictureA, "kel1.kel");
  keepMenuPicture(pictureB, "kel2.kel");
  screen::setPalette();
  int16_t choice = 0;
  screen::putBlock(pictureA);
  do {
    readKey();
    if (togglesMenu(LastKey)) {
      choice = choice == 0 ? 1 : 0;
      screen::putBlock(choice == 1 ? pictureB : pictureA);
    }
  } while (LastKey != kKeyEnter);
  screen::freeBlock(pictureA);
  screen::freeBlock(pictureB);
  screen::fadeOut();
  return choice == 1;
}

// The help page, until a key waits. Quirk: the key stays in the buffer, and the
// start menu reads it.
void helpPage() {
  assets::loadPicture("kel3.kel");
  assets::loadPalette("kel3.kel");
  screen::fadeIn();
  while (!platform::text::keyPressed()) {
  }
  screen::fadeOut();
}

void soundMenu() {
  uint8_t pictureA = 0;
  uint8_t pictureB = 0;
  screen::newBlock(pictureA, kMenuWidth, kMenuHeight);
  screen::newBlock(pictureB, kMenuWidth, kMenuHeight);
  keepMenuPicture(pictureA, "kel11.kel");
  keepMenuPicture(pictureB, "kel12.kel");
  SoundEnabled = 1;
  screen::putBlock(pictureA);
  screen::fadeIn();
  do {
    readKey();
    if (togglesMenu(LastKey)) {
      SoundEnabled = SoundEnabled != 0 ? 0 : 1;
      screen::putBlock(SoundEnabled != 0 ? pictureA : pictureB);
    }
  } while (LastKey != kKeyEnter);
  screen::freeBlock(pictureA);
  screen::freeBlock(pictureB);
  screen::fadeOut();
}

}  // namespace

void titleSequence() {
  GraphicsPresent = screen::openGraphics() ? 1 : 0;
  if (GraphicsPresent == 0) return;
  showTitle("lumora6.rvd", true);
  showTitle("lumora1.rvd", false);
  screen::initBlocks();
  while (startMenu()) helpPage();
  soundMenu();
}

}  // namespace game
