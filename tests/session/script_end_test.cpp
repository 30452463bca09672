// SPDX-License-Identifier: GPL-2.0-or-later
// A recording's end line: the moment and the way its session ended, read from the last line only.
#include <gtest/gtest.h>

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

}  // namespace
