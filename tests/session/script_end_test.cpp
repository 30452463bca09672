// SPDX-License-Identifier: GPL-2.0-or-later
// A recording's comment lines read by a replay: its end line (the moment and the way its session ended, read from the last line only) and the time of day its run began at.
#include <gtest/gtest.h>

#include <string>

#include "session/parsers.h"

namespace {

using session::parse::scriptEnd;

TEST(ScriptEnd, ReadsOnlyAWellFormedLastLine) {
  const struct {
    const char* text;
    bool known;
    uint64_t atMs;
    const char* how;
    int exitCode;
    const char* signal;
    bool fromOutside;
  } kCases[] = {
      {"100 space\n# end 40000 quit\n", true, 40000, "quit", 0, "", true},
      {"# end 65012 close", true, 65012, "close", 0, "", true},
      {"100 esc\n# end 1210 exit 1\n\n", true, 1210, "exit", 1, "", false},
      {"# end 7 signal SIGTERM\r\n", true, 7, "signal", 0, "SIGTERM", true},
      {"  #   end   9   quit  \n", true, 9, "quit", 0, "", true},
      // Not the last line: a session that went on after it ended uncleanly.
      {"# end 40000 quit\n500 space\n", false, 0, "", 0, "", false},
      {"100 space\n", false, 0, "", 0, "", false},
      {"", false, 0, "", 0, "", false},
      {"# end quit\n", false, 0, "", 0, "", false},
      {"# end 40000 lost\n", false, 0, "", 0, "", false},
      {"# end 40000 exit\n", false, 0, "", 0, "", false},
      {"# end 40000 exit 256\n", false, 0, "", 0, "", false},
      {"# end 40000 quit now\n", false, 0, "", 0, "", false},
      {"# end -5 quit\n", false, 0, "", 0, "", false},
      {"# end 99999999999 quit\n", false, 0, "", 0, "", false},
      {"# the end 5 quit\n", false, 0, "", 0, "", false},
  };
  for (const auto& c : kCases) {
    const session::parse::ScriptEnd end = scriptEnd(c.text);
    EXPECT_EQ(end.known, c.known) << c.text;
    EXPECT_EQ(end.atMs, c.atMs) << c.text;
    EXPECT_EQ(end.how, c.how) << c.text;
    EXPECT_EQ(end.exitCode, c.exitCode) << c.text;
    EXPECT_EQ(end.signal, c.signal) << c.text;
    EXPECT_EQ(end.endsFromOutside(), c.fromOutside) << c.text;
  }
}

// The head's "# started at" line, with its value worked out by hand in
// milliseconds since midnight; a malformed one names its line.
TEST(ScriptTimeOfDay, ReadsTheHeadsLineAndRefusesAMalformedOne) {
  const struct {
    const char* text;
    bool found;
    uint32_t msOfDay;
  } kCases[] = {
      {"# Keys of a recorded run\n# started at 21:43:17.250\n700 space\n", true, 78'197'250},
      {"# started at 00:00:00\r\n", true, 0},
      {"# started at 23:59:59.999", true, 86'399'999},
      {"# Keys of a recorded run\n700 space\n# end 900 quit\n", false, 0},
      {"700 space # started at 13:00:00\n", false, 0},  // a comment after a key is not the head's
      {"# started atlight 13:00:00\n", false, 0},
      {"", false, 0},
  };
  for (const auto& c : kCases) {
    uint32_t ms = 12345;
    EXPECT_EQ(session::parse::scriptTimeOfDay(c.text, "rec.txt", ms), c.found) << c.text;
    EXPECT_EQ(ms, c.found ? c.msOfDay : 12345u) << c.text;
  }
  const struct {
    const char* text;
    const char* where;
  } kBad[] = {{"# started at 24:00:00\n", "rec.txt:1: "},
              {"# head\n# started at noon\n", "rec.txt:2: "},
              {"# started at 1:2:3\n", "rec.txt:1: "}};
  for (const auto& c : kBad) {
    uint32_t ms = 0;
    try {
      session::parse::scriptTimeOfDay(c.text, "rec.txt", ms);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const session::parse::Error& e) {
      EXPECT_EQ(e.message.rfind(c.where, 0), 0u) << e.message;
      EXPECT_NE(e.message.find("expected a time of day"), std::string::npos) << e.message;
    }
  }
}

}  // namespace
