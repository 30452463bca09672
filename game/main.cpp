// Entry of the game program: runs the game on the virtual PC.
#include "game/game.h"
#include "platform/pc.h"

using game::gameMain;

int main(int argc, char** argv) { return platform::run(argc, argv, "game", gameMain); }
