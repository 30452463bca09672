// SPDX-License-Identifier: GPL-2.0-or-later
// Every Windows program's console: a windowed one (the launcher) writes to the console it was started from, if any; text is UTF-8.
//
// The launcher is a windowed program so that a player who starts it from the
// Start menu or Explorer sees no console window. Started from a console
// (--help, --headless), it has no standard handles of its own: it takes that
// console's, unless its output was redirected. Console programs (the intro,
// the game, the tools) have their console already. Either way the console
// shows UTF-8, the programs' text.
#include <windows.h>

#include <cstdio>

namespace {

// Whether the standard handle was given (a console's, a file's, a pipe's).
bool given(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

__attribute__((constructor)) void useConsole() {
  const bool in = given(STD_INPUT_HANDLE), out = given(STD_OUTPUT_HANDLE), err = given(STD_ERROR_HANDLE);
  if (!GetConsoleWindow() && (!out || !err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    // Only the streams that had nothing: a redirected one stays where it was sent.
    if (!out && std::freopen("CONOUT$", "w", stdout)) std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    if (!err && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (!in) std::freopen("CONIN$", "r", stdin);
  }
  if (GetConsoleWindow()) SetConsoleOutputCP(CP_UTF8);
}

}  // namespace
