// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the recording's keys: what a rewind replays is the script the recording's text reads as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/pc.h"
#include "platform/run.h"
#include "session/parsers.h"
#include "session/recording.h"
#include "tests/support/on_pc.h"

namespace {

using platform::machine::ScriptKey;

std::string shown(const std::vector<ScriptKey>& keys) {
  std::string out;
  for (const ScriptKey& k : keys)
    out += std::to_string(k.atMs) + " " + k.key + (k.hold ? " hold " + std::to_string(k.holdMs) : "") + "\n";
  return out;
}

// At moments among the keys (a tap, a key typed with shift, holds, one let
// go as the next goes down, one still down at the end), and for each key
// received by then at the clocks around its going down and up, the keys a
// rewind replays, made from the keys received, are those the parser reads
// in the recording's text up to the same clock.
TEST(Recording, ARewindsKeysAreTheScriptItsTextReadsAs) {
  const std::string script =
      "300 X\n"
      "400 space\n"
      "+500 hold q 700\n"
      "1600 hold right 400\n"
      "2000 left\n"
      "2500 hold enter 5000\n";
  static size_t compared = 0;
  compared = 0;
  headless::runInProcess(
      [] {
        uint64_t nowMs = 0;
        for (const uint64_t ms : {349, 1000, 1999, 2049, 3000}) {
          platform::text::delay(uint32_t(ms - nowMs));
          nowMs = ms;
          std::vector<uint64_t> clocks{0, platform::host::now()};
          for (const platform::machine::ReceivedKey& r : platform::machine::receivedKeys()) {
            for (const uint64_t at : {r.downClock, r.upClock})
              if (at != platform::host::kNever && at <= platform::host::now())
                clocks.insert(clocks.end(), {at - 1, at, at + 1});
          }
          for (const uint64_t clock : clocks) {
            SCOPED_TRACE("at " + std::to_string(ms) + " ms, up to clock " + std::to_string(clock));
            const std::vector<ScriptKey> made = session::recording::keysUpTo(clock);
            const std::vector<ScriptKey> read = session::parse::inputScript(session::recording::upTo(clock),
                                                                            "the recording");
            EXPECT_EQ(shown(made), shown(read));
            ++compared;
          }
        }
        EXPECT_EQ(session::recording::keysUpTo(platform::host::now()).size(), 6u) << "every key received by then";
      },
      {.script = script});
  EXPECT_GT(compared, 40u);
}

}  // namespace
