// SPDX-License-Identifier: GPL-2.0-or-later
// The program's own data as DOS loads it: program-wide values that every run of the program in this process starts from.
//
// A DOS program's data segment is read from its file at each start, so its
// program-wide values begin each run at the values the program was written
// with. Here the program is linked into the process and may run more than once
// (a rewind restarts it; tests run programs in-process again and again), so
// each module names its program-wide values once, where they are defined:
//
//   int16_t RoomNumber = 0;
//   uint8_t ShotReady = 1;
//   const platform::LoadTimeValues kLoadTimeValues{RoomNumber, ShotReady};
//
// and the runner gives them their load-time values again before each run.
// The values must be plain data (pointers included: they point into the
// machine's memory, which the run resets too).
#pragma once

#include <cstddef>
#include <type_traits>

namespace platform {

class LoadTimeValues {
 public:
  template <typename... T>
  explicit LoadTimeValues(T&... values) {
    static_assert((std::is_trivially_copyable_v<T> && ...), "program-wide values are plain data");
    (keep(&values, sizeof(T)), ...);
  }

 private:
  static void keep(void* value, size_t bytes);
};

// Gives every value named with LoadTimeValues its load-time value again.
void reloadProgramValues();

}  // namespace platform
