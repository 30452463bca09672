// SPDX-License-Identifier: GPL-2.0-or-later
// soak-game: the game program with the heap audited around every room and the closing animation.
//
// Nothing is held on the heap between rooms: a room frees its sprite sets and
// blocks, the menus and the prompt free theirs, the player its frame buffer.
// So before and after each room and the closing animation the whole arena must
// be free in one block. Each check is one line of the file named by
// SOAK_HEAP_LOG; the game's own behaviour, trace and outputs are unchanged.
#include "tools/dev/soak/heap_audit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "anim/player.h"
#include "game/game.h"
#include "platform/pc.h"

// The linker sends the game flow's calls here (--wrap); the __real_ names are
// the functions themselves. The names are those of game::playRoom(int16_t) and
// anim::playClosingAnimation(): should either change, no check is logged, and
// the soak's count of checks against rooms shows it.
extern "C" void __real__ZN4game8playRoomEs(int16_t n);
extern "C" void __real__ZN4anim20playClosingAnimationEv();

namespace {

FILE* Log = nullptr;
int32_t ArenaBytes = 0;

void check(const char* what, int n, const char* when) {
  const int32_t free = platform::dos::heapTotalFree();
  const int32_t largest = platform::dos::heapLargestFree();
  if (Log == nullptr) return;
  std::fprintf(Log, "%s %d %s free %d largest %d%s\n", what, n, when, free, largest,
               free == ArenaBytes && largest == ArenaBytes ? "" : " UNBALANCED");
  std::fflush(Log);
}

}  // namespace

namespace soak {

void auditedGame() {
  ArenaBytes = platform::dos::heapTotalFree();
  game::gameMain();
}

void openHeapLog() {
  if (const char* path = std::getenv("SOAK_HEAP_LOG")) Log = std::fopen(path, "w");
}

void closeHeapLog() {
  if (Log != nullptr) std::fclose(Log);
  Log = nullptr;
}

}  // namespace soak

extern "C" void __wrap__ZN4game8playRoomEs(int16_t n) {
  check("room", n, "start");
  __real__ZN4game8playRoomEs(n);
  check("room", n, "end");
}

extern "C" void __wrap__ZN4anim20playClosingAnimationEv() {
  check("animation", 0, "start");
  __real__ZN4anim20playClosingAnimationEv();
  check("animation", 0, "end");
}
