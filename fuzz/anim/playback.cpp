// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: a whole playback of an arbitrary file, headless and unpaced (-S0); the first byte picks the store or the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "anim/player.h"
#include "anim/state.h"
#include "hosts/headless/headless.h"
#include "platform/pc.h"

namespace {

void playInput() {
  // The player's switches as at program start.
  anim::UseXms = true;
  anim::CheckVideoMode = true;
  anim::playAnimation("f.fli");
  platform::dos::exitProgram(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char folder[] = "/tmp/fuzz-playback-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
  // The scratch folder goes when the fuzzer ends.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();  // the player's messages
  setenv("BORVIK_HOST", "headless", 1);
  setenv("BORVIK_TIMEOUT_MS", "5000", 1);
  unsetenv("BORVIK_OUT");
  unsetenv("BORVIK_INPUT");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = std::fopen("f.fli", "wb");
  if (!f) std::abort();
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  char name[] = "fuzz_playback";
  char speed[] = "-S0";
  char noStore[] = "-D";
  char* argv[] = {name, speed, (data[0] & 1) ? noStore : speed, nullptr};
  const int code = hosts::headless::run(3, argv, name, playInput);
  // The player's own stops and a normal end give 0, a short file read 100. A
  // file may also ask for more frames than the virtual time-out lets play (a
  // frame count up to 65535, and 32-bit seeks past a large body that wrap back
  // into the file, as DOS's do): 124.
  if (code != 0 && code != 100 && code != 124) std::abort();
  return 0;
}
