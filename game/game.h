// SPDX-License-Identifier: GPL-2.0-or-later
// The game program: its program-wide values, the game flow, the title menus and the rules of room play.
//
// Every procedure works on the module-level values declared here, so a caller
// (the program, or a test) sets the values, calls a rule and reads them back.
#pragma once

#include <cstdint>

#include "assets/assets.h"
#include "game/catalogue.h"
#include "screen/screen.h"

namespace game {

// --- Outcomes of a room ---------------------------------------------------------------
inline constexpr int16_t kRoomRunning = 0;
inline constexpr int16_t kExitRight = 1;  // left over the right edge
inline constexpr int16_t kExitLeft = -1;  // left over the left edge
inline constexpr int16_t kHeroBeatenOutcome = 3;
inline constexpr int16_t kAllEnemiesBeaten = 4;

// --- Key codes as readKey leaves them in LastKey --------------------------------------
inline constexpr uint8_t kKeyUp = 72;      // Up arrow, or "H"
inline constexpr uint8_t kKeyLeft = 75;    // Left arrow, or "K"
inline constexpr uint8_t kKeyRight = 77;   // Right arrow, or "M"
inline constexpr uint8_t kKeyDown = 80;    // Down arrow, or "P"
inline constexpr uint8_t kKeyInsert = 82;  // Insert, or "R"
inline constexpr uint8_t kKeyEnter = 13;

// --- Game-wide values: set for a new game, carried from room to room --------------------
extern uint8_t SoundEnabled;  // 1: the rooms' speaker tones are on
extern uint8_t LastKey;       // character code of the last key read, or its scan code
extern int16_t HeroHealth;
extern int16_t EnemiesLeft;
extern int16_t ShotPower;
// RoomEnemyAlive[k][n]: enemy k of room n still to be beaten (index 0 unused).
extern int16_t RoomEnemyAlive[kEnemiesPerRoom + 1][kRooms + 1];
extern int16_t HeroX;
extern int16_t HeroY;
extern uint8_t HeroFrame;
extern int16_t HeroFrameFirst;
extern int16_t HeroFrameLast;
extern int16_t RoomOutcome;
extern int16_t NewGameAnswer;  // 1 yes, -1 no
// 1 when the last display test found a VGA adapter: the prompt then shows its picture.
extern uint8_t GraphicsPresent;

// --- The ring of rooms -------------------------------------------------------------------
// The ring: the room behind the right and the left edge of room n.
extern const int8_t RoomToTheRight[kRooms + 1];
extern const int8_t RoomToTheLeft[kRooms + 1];

// --- Values of the running room ---------------------------------------------------------
struct Enemy {
  int16_t HitPoints;
  int16_t WalkLeftLast;
  int16_t WalkRightLast;
  int16_t PatrolRight;
  int16_t PatrolLeft;
  int16_t BaseY;
  uint8_t Alive;
  int16_t X;
  int16_t Y;
  int16_t Frame;
  int16_t FrameTimer;
  int16_t FrameFirst;
  int16_t FrameLast;
  int16_t Direction;
};
extern Enemy Enemies[kEnemiesPerRoom + 1];  // enemies 1..2 (index 0 unused)

extern int16_t RoomNumber;
extern int16_t ContactDamage;
extern int16_t HeroTopY;
extern int16_t HeroBottomY;
extern int16_t ShotReach;
extern uint8_t LeftExitOpen[kRooms + 1];
extern screen::CountedString RoomPictureName;
extern uint8_t HeroBeaten;
extern uint8_t HeroMoved;

extern uint8_t ShotReady;
extern uint8_t ShotInFlight;
extern uint8_t ShotRising;
extern int16_t ShotStep;
extern int16_t ShotX;
extern int16_t ShotY;
extern int16_t ShotTopY;
extern int16_t ShotBottomY;
extern int16_t ShotFrame;
extern int16_t ShotTone;

extern uint8_t FrameBlock;
extern uint8_t BackgroundBlock;
extern assets::SpriteSet HeroSprites;
extern assets::SpriteSet ShotSprites;
extern assets::SpriteSet EnemySprites[kEnemiesPerRoom + 1];  // 1..2

// --- Game flow --------------------------------------------------------------------------------
// The program's entry on the virtual PC: greeting, title, the walk, prompt or ending.
void gameMain();
void greet();
// Gives every game-wide value its new-game value.
void newGameValues();
// Plays rooms from room 1 along the ring; returns true when the ending is due,
// false when the new-game prompt is.
bool walk();
// The new-game prompt: returns when the answer is yes; no ends the program.
void newGamePrompt();
// Fade, closing animation and the two closing lines.
void ending();

// --- Title, menus and keys -------------------------------------------------------------------------
void titleSequence();
// Waits for a key through the BIOS and leaves its code in LastKey.
void readKey();
// A keystroke waits in the BIOS buffer; it is left there.
bool keystrokeWaiting();

// --- Room play --------------------------------------------------------------------------------
void playRoom(int16_t n);
// Fills the room values and the enemy records of room n from the catalogue.
void setRoomValues(int16_t n);
void runRoom();
void startRoom();
// One frame of the running room, up to and including showing it.
void runFrame();
void drawStatus();

void applyKey();
void advanceHeroFrame();

void throwShot();
void stepShot();
void landShot();

void startEnemies();
void patrolEnemy(int k);
void testContact(int k);

// Speaker actions of room play: a tone starts only while SoundEnabled is 1.
void startTone(uint16_t hz);
// A tone of hz for 3 ms, then silence (the wait and the silence also without sound).
void blip(uint16_t hz);

// |a - b| in the program's 16-bit arithmetic: the difference wraps, and a
// difference of -32768 keeps its sign, as the machine's negation leaves it.
inline int16_t distance(int16_t a, int16_t b) {
  const int16_t d = int16_t(a - b);
  return d < 0 ? int16_t(-d) : d;
}

}  // namespace game
