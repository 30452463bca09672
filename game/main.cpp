// SPDX-License-Identifier: GPL-2.0-or-later
// Entry of the game program: runs the game on the virtual PC.
#include "game/game.h"
#include "hosts/window/window.h"

using game::gameMain;

int main(int argc, char** argv) { return hosts::window::run(argc, argv, "game", gameMain); }
