// SPDX-License-Identifier: GPL-2.0-or-later
// The game flow: the greeting, a new game, the walk around the ring of rooms, the new-game prompt and the ending.
#include <cstdint>

#include "anim/player.h"
#include "assets/assets.h"
#include "game/game.h"
#include "platform/pc.h"
#include "platform/program_image.h"
#include "screen/screen.h"

namespace game {

int16_t HeroHealth = 0;
int16_t EnemiesLeft = 0;
int16_t ShotPower = 0;
int16_t RoomEnemyAlive[kEnemiesPerRoom + 1][kRooms + 1] = {};
int16_t HeroX = 0;
int16_t HeroY = 0;
uint8_t HeroFrame = 0;
int16_t HeroFrameFirst = 0;
int16_t HeroFrameLast = 0;
int16_t RoomOutcome = 0;
int16_t NewGameAnswer = 0;
uint8_t GraphicsPresent = 0;
const platform::LoadTimeValues kLoadTimeValues{HeroHealth,    EnemiesLeft, ShotPower,     RoomEnemyAlive,
                                               HeroX,         HeroY,       HeroFrame,     HeroFrameFirst,
                                               HeroFrameLast, RoomOutcome, NewGameAnswer, GraphicsPresent};

// Walking right: 1, 4, 5, 3, 2, 6, 7, then 1 again; walking left the reverse.
const int8_t RoomToTheRight[kRooms + 1] = {0, 4, 6, 2, 5, 3, 7, 1};
const int8_t RoomToTheLeft[kRooms + 1] = {0, 7, 3, 5, 1, 4, 2, 6};

namespace {

namespace text = platform::text;

constexpr uint8_t kRed = 4;
constexpr uint8_t kCyan = 3;
constexpr uint16_t kGreetingToneHz = 500;
constexpr uint32_t kGreetingToneMs = 300;
constexpr int kPromptColumn = 12;
constexpr int kPromptRow = 15;

// The walk asks whether every enemy has fallen only after room 1: kept, so a
// game whose last enemy fell as the hero left a room goes on through empty
// rooms until room 1 has been played, and then ends however room 1 ended.
bool endingDueOnlyAfterRoomOneQuirk(int16_t room) { return room == 1 && EnemiesLeft < 1; }

// The prompt's picture is shown without its own palette: kept, so it appears
// in the colours of the last room's background.
void showPromptPictureInTheRoomsPaletteQuirk() { assets::loadPicture("kel5.kel"); }

}  // namespace

void greet() {
  text::clearScreen();
  text::setColor(kRed);
  text::writeLine(" ");
  text::writeLine("ATTENTION! ONLY THIS VERSION IS REAL AND GOOD!");
  text::write(platform::cp866::fromUtf8("Внимание!"));
  text::setColor(kCyan);
  text::writeLine(platform::cp866::fromUtf8("Только эта версия действительно настоящая и верная."));
  text::writeLine(platform::cp866::fromUtf8("Прошу всех играть только в нее."));
  text::writeLine(" ");
  text::sound(kGreetingToneHz);
  text::delay(kGreetingToneMs);
  text::noSound();
  text::writeLine("Press [space] for begin ...");
  while (text::readKey() != ' ') {
  }
}

void newGameValues() {
  ShotPower = 1;
  HeroHealth = 140;
  HeroX = 20;
  HeroY = 120;
  HeroFrameFirst = 1;
  HeroFrame = 0;
  HeroFrameLast = 0;
  EnemiesLeft = 14;
  for (int k = 1; k <= kEnemiesPerRoom; ++k)
    for (int n = 1; n <= kRooms; ++n) RoomEnemyAlive[k][n] = 1;
}

bool walk() {
  int16_t room = 1;
  for (;;) {
    playRoom(room);
    if (endingDueOnlyAfterRoomOneQuirk(room)) return true;
    switch (RoomOutcome) {
      case kExitRight: room = RoomToTheRight[room]; break;
      case kExitLeft: room = RoomToTheLeft[room]; break;
      case kHeroBeatenOutcome: return false;
      case kAllEnemiesBeaten: return true;
      default:
        // Only a room that did not run leaves another value.
        if (room == kRooms) return false;
        room = RoomToTheRight[room];
        break;
    }
  }
}

void newGamePrompt() {
  text::noSound();
  // Without a graphics display the picture and its fades are left out, so that
  // the fades do not darken the text screen the prompt is written on.
  if (GraphicsPresent != 0) {
    screen::fadeOut();
    showPromptPictureInTheRoomsPaletteQuirk();
    screen::fadeIn();
  }
  text::setDirectVideo(false);
  text::gotoXY(kPromptColumn, kPromptRow);
  text::setColor(kPromptColour);
  text::write("New Borvik(Y/N)?");
  for (;;) {
    const char c = text::readKey();
    // Quirk: only the lower-case letters answer.
    if (c == 'y') {
      NewGameAnswer = 1;
      return;
    }
    if (c == 'n') {
      NewGameAnswer = -1;
      screen::closeGraphics();
      platform::dos::exitProgram(0);
    }
  }
}

void ending() {
  screen::fadeOut();
  anim::playClosingAnimation();
  screen::closeGraphics();
  text::writeLine("Thank You for plaing \"Borvik 2\"");
  text::writeLine("I think to create next game - \"Quilmdrub\"");
}

void gameMain() {
  SoundEnabled = 0;
  LastKey = 0;
  GraphicsPresent = 0;
  greet();
  titleSequence();
  for (;;) {
    newGameValues();
    if (walk()) break;
    newGamePrompt();
  }
  ending();
}

}  // namespace game
