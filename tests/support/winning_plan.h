// SPDX-License-Identifier: GPL-2.0-or-later
// Test support: the planned walk that beats all fourteen enemies and reaches the game's ending.
#pragma once

#include <span>
#include <string>

#include "headless_run.h"

namespace winning {

// Space at the greeting; Enter in the start menu and the sound menu (sound on).
inline const std::string kThroughMenus = "500 space\n15000 enter\n16000 enter\n";

// What the plan knows of each room along the ring, typed from the room table:
// the picture whose opening marks the room's start, the hero's line, the
// shot's reach, and for each enemy its hit points, patrol (right, left) and
// drawing line, and the last frame of its walk to the left.
struct RoomFacts {
  int room;
  const char* picture;
  int heroY, reach;
  int hitPoints;
  int right[2], left[2];
  int baseY[2];
  int walkLeftLast;
};
// The rooms of the route, in the order it visits them.
std::span<const RoomFacts> route();
// Where every thrown shot in the room lands: the hero's line less twice the reach, plus 127.
int shotY(const RoomFacts& room);

// The prefix followed by a walk from room 1 that beats all fourteen enemies
// and reaches the ending under the given settings; the walk starts after the
// prefix's last key, in a room 1 the prefix leads to. Worked out by probe runs
// of the game in the asset set, then played whole once to see that it opens
// the closing animation; kept in a file in the temporary folder, named by a
// hash of the game binary, the asset set, the prefix and the settings (a walk
// that fails is kept too, so every test that asks learns it at once).
struct Walk {
  std::string script;   // empty when there is none
  std::string failure;  // why not: the room not reached, the room without a plan, the ending not reached
};
Walk winningWalk(const headless::Env& env = {}, const std::string& prefix = kThroughMenus);
// The walk's script; empty when there is none.
std::string winningScript(const headless::Env& env = {}, const std::string& prefix = kThroughMenus);

}  // namespace winning
