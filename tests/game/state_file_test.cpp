// SPDX-License-Identifier: GPL-2.0-or-later
// Hostile state files loaded by the game as shipped: each refused before anything runs, with one line, in bounded time.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>

#include "headless_run.h"
#include "state_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::closedState;
using testing_support::fnv1a64;

// A sound state of the game: one data file of the set, two keys, its time
// 5 s in. Built by hand from the format, not by the machine's writer.
std::string soundHead(std::string& fileLine) {
  fs::path first;
  for (const auto& entry : fs::directory_iterator(headless::dataDir()))
    if (entry.is_regular_file() && (first.empty() || entry.path().filename() < first.filename())) first = entry.path();
  const std::string bytes = headless::readText(first);
  char line[512];
  std::snprintf(line, sizeof line, "# file %s %zu %016" PRIx64 "\n", first.filename().c_str(), bytes.size(),
                fnv1a64(bytes));
  fileLine = line;
  return "# Borvik 2 state\n# program game\n# time 5000\n" + fileLine;
}
constexpr const char* kKeys = "# Keys of a recorded run\n1000 space\n2000 hold right 700\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Each hostile state makes the game stop with exit code 2 and one line
// before anything runs; none of them hangs (a huge time froze the window at
// full load, /dev/zero as a data file was read for good), none loads at
// another moment (a torn or unclosed state had loaded silently).
TEST(StateFiles, HostileStatesAreRefusedWithOneLine) {
  if (!headless::haveAssets()) GTEST_SKIP() << "no generated asset set";
  std::string fileLine;
  const std::string head = soundHead(fileLine);
  const std::string sound = closedState(head + kKeys);
  const std::string timeLine = "# time 5000\n";
  const struct {
    const char* name;
    std::string state;
    std::string why;
  } kCases[] = {
      {"huge time", closedState(replaced(head, timeLine, "# time 4000000000\n") + kKeys),
       "a state whose time is not a whole number of milliseconds up to 86400000"},
      {"negative time", closedState(replaced(head, timeLine, "# time -1\n") + kKeys),
       "a state whose time is not a whole number of milliseconds up to 86400000"},
      {"time past 64 bits", closedState(replaced(head, timeLine, "# time 18446744073709551616\n") + kKeys),
       "a state whose time is not a whole number of milliseconds up to 86400000"},
      {"largest 64-bit time", closedState(replaced(head, timeLine, "# time 18446744073709551615\n") + kKeys),
       "a state whose time is not a whole number of milliseconds up to 86400000"},
      {"junk after the time", closedState(replaced(head, timeLine, "# time 42347junk\n") + kKeys),
       "a state whose time is not a whole number of milliseconds up to 86400000"},
      {"two times", closedState(head + timeLine + kKeys),
       "a state whose time is not a whole number of milliseconds up to 86400000"},
      {"time far past the keys", closedState(replaced(head, timeLine, "# time 3700000\n") + kKeys),
       "a state whose time lies more than 60 minutes after its last key"},
      {"key after the time", closedState(head + kKeys + "6000 enter\n"), "a state with a key after its time"},
      {"torn at 4096 bytes", sound.substr(0, std::min<size_t>(sound.size() - 3, 4096)),
       "a state cut short (no closing line)"},
      {"unclosed (as written before)", head + kKeys, "a state cut short (no closing line)"},
      {"last key line lost", replaced(sound, "2000 hold right 700\n", ""),
       "a damaged state (its text does not match its closing line)"},
      {"a key's time edited", replaced(sound, "1000 space", "1001 space"),
       "a damaged state (its text does not match its closing line)"},
      {"closing count off", replaced(sound, "# closed 2 ", "# closed 3 "),
       "a damaged state (it holds 2 keys, its closing line says 3)"},
      {"closing line damaged", replaced(sound, "# closed 2 ", "# closed 2x "), "a state whose closing line is damaged"},
      {"/dev/zero as a data file", closedState(head + "# file /dev/zero 0 0000000000000000\n" + kKeys),
       "a state naming a file outside the data folder (/dev/zero)"},
      {"a file up the tree", closedState(head + "# file ../game.state 10 0000000000000000\n" + kKeys),
       "a state naming a file outside the data folder (../game.state)"},
      {"an absolute path", closedState(head + "# file /etc/passwd 10 0000000000000000\n" + kKeys),
       "a state naming a file outside the data folder (/etc/passwd)"},
      {"a missing data file", closedState(head + "# file nosuch.kel 10 0000000000000000\n" + kKeys),
       "a state of another data set (nosuch.kel is missing)"},
      {"a damaged key", closedState(head + "1000 nokey\n"), "state:5: unknown key 'nokey'"},
  };
  const fs::path dir = headless::scratch("states");
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path state = dir / ("s" + std::to_string(++n) + ".state");
    ASSERT_TRUE(headless::writeText(state, c.state));
    // A bound the refusal never needs: a hang shows as exit code 124.
    const headless::Ended ended = headless::spawnAndWait(
        "/usr/bin/timeout", {"60", std::string(BORVIK_BIN_DIR) + "/game"}, headless::dataDir(),
        {{"BORVIK_HOST", "headless"}, {"BORVIK_LOAD", state.string()}}, dir / "out.txt", dir / "err.txt");
    EXPECT_EQ(ended.exitCode, 2);
    EXPECT_EQ(headless::readText(dir / "err.txt"), state.string() + ": " + c.why + "\n");
    EXPECT_EQ(headless::readText(dir / "out.txt"), "") << "the program ran";
  }
  // The sound state itself loads (headless, it plays on to the time-out).
  ASSERT_TRUE(headless::writeText(dir / "sound.state", sound));
  const headless::Ended ended = headless::spawnAndWait(
      "/usr/bin/timeout", {"60", std::string(BORVIK_BIN_DIR) + "/game"}, headless::dataDir(),
      {{"BORVIK_HOST", "headless"}, {"BORVIK_LOAD", (dir / "sound.state").string()}, {"BORVIK_TIMEOUT_MS", "6000"}},
      dir / "out.txt", dir / "err.txt");
  EXPECT_EQ(ended.exitCode, 124) << headless::readText(dir / "err.txt");
}

}  // namespace
