// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the trace's lines: each kind of event to its exact line, and a run's events through the trace's own thread to the lines of trace.jsonl.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/pc.h"
#include "session/trace_text.h"
#include "tests/support/on_pc.h"

namespace {

using namespace platform::trace;

// Clocks of the timer chip's 1,193,182 Hz: the time is whole microseconds
// (rounded down), shown as milliseconds with three decimals.
constexpr uint64_t kOneSecond = 1193182;

TEST(TraceText, EachEventToItsLine) {
  const std::string_view args[] = {"-x", "", "a \"b\" \\c"};
  struct Case {
    Event event;
    const char* line;
  };
  const Case cases[] = {
      {{0, Start{"game", {}}}, R"({"t":0.000,"ev":"start","program":"game","args":[]})"},
      {{0, Start{"intro", args}}, R"({"t":0.000,"ev":"start","program":"intro","args":["-x","","a \"b\" \\c"]})"},
      // 1193 clocks are 999.847 us, 1194 are 1000.67 us, 50 are 41.9 us.
      {{1193, Exit{0}}, R"({"t":0.999,"ev":"exit","code":0})"},
      {{1194, Exit{255}}, R"({"t":1.000,"ev":"exit","code":255})"},
      {{50, Key{0x1C, 13}}, R"({"t":0.041,"ev":"key","scan":28,"char":13})"},
      {{kOneSecond, Key{0x48, 0}}, R"({"t":1000.000,"ev":"key","scan":72,"char":0})"},
      {{kOneSecond * 240, Open{"LEVEL1.DAT", true}}, R"({"t":240000.000,"ev":"open","name":"LEVEL1.DAT","ok":true})"},
      {{1, Open{"нет.dat", false}}, R"({"t":0.000,"ev":"open","name":"нет.dat","ok":false})"},
      {{kOneSecond / 2, Text{1, 1, 7, "Внимание!\n"}},
       R"({"t":500.000,"ev":"text","row":1,"col":1,"attr":7,"s":"Внимание!\n"})"},
      // Controls below 20h escaped (as four lower-case hexadecimal digits where JSON has no short form), DEL as it is.
      {{kOneSecond / 2, Text{25, 80, 142, std::string_view("\t\r\x01\x1f\x7f\"\\", 7)}},
       R"({"t":500.000,"ev":"text","row":25,"col":80,"attr":142,"s":"\t\r\u0001\u001f)"
       "\x7f"
       R"(\"\\"})"},
      {{kOneSecond, Text{3, 5, 0x1F, std::string_view("\0", 1)}},
       R"({"t":1000.000,"ev":"text","row":3,"col":5,"attr":31,"s":"\u0000"})"},
      {{kOneSecond, Tone{440}}, R"({"t":1000.000,"ev":"tone","hz":440})"},
      {{kOneSecond, Silence{}}, R"({"t":1000.000,"ev":"silence"})"},
      {{0, Mode{19}}, R"({"t":0.000,"ev":"mode","mode":19})"},
      {{0, Mode{3}}, R"({"t":0.000,"ev":"mode","mode":3})"},
      {{17024, Frame{1, 0xab}}, R"({"t":14.267,"ev":"frame","n":1,"hash":"00000000000000ab"})"},
      {{17024, Frame{4000000000u, 0xfedcba9876543210}},
       R"({"t":14.267,"ev":"frame","n":4000000000,"hash":"fedcba9876543210"})"},
      {{kOneSecond * 3600, Timeout{}}, R"({"t":3600000.000,"ev":"timeout"})"},
  };
  std::string appended = "kept:";
  for (const Case& c : cases) {
    EXPECT_EQ(session::trace::lineOf(c.event), c.line);
    session::trace::appendLine(c.event, appended);
  }
  EXPECT_EQ(appended.substr(0, 5 + std::string_view(cases[0].line).size()), std::string("kept:") + cases[0].line)
      << "appended after what out held";
}

// The lines of trace.jsonl without their times (checked for their form and order on the way).
std::vector<std::string> untimed(const headless::Result& r) {
  static const std::regex kTime(R"(^\{"t":([0-9]+\.[0-9]{3}),)");
  std::vector<std::string> lines;
  double last = 0;
  size_t from = 0;
  for (size_t end; (end = r.traceText.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = r.traceText.substr(from, end - from);
    std::smatch time;
    if (!std::regex_search(line, time, kTime)) {
      ADD_FAILURE() << "no time: " << line;
      continue;
    }
    const double t = std::stod(time[1]);
    EXPECT_GE(t, last) << line;
    last = t;
    if (line.find("\"ev\":\"frame\"") == std::string::npos) lines.push_back("{" + line.substr(time.length()));
  }
  EXPECT_EQ(from, r.traceText.size()) << "the last line ends";
  return lines;
}

// The headless host's trace is made on the trace's own thread from copies of
// the events' text, batch by batch: more events than a batch holds, text of
// every length up to a whole screen's, and a start with several arguments.
TEST(TraceText, ARunsEventsThroughTheTracesThreadKeepTheirText) {
  constexpr int kWrites = 9000;  // over two batches of records
  const auto r = headless::runInProcess(
      [] {
        using namespace platform;
        EXPECT_LT(dos::openFile("MISSING.DAT"), 0);
        text::sound(440);
        text::noSound();
        for (int i = 0; i < kWrites; ++i) text::write(std::string(size_t(i % 97), char('a' + i % 26)));
        text::write(std::string(2000, '"'));
        Regs r;
        r.ax = 0x0013;
        interrupt(0x10, r);
        dos::exitProgram(7);
      },
      {.args = {"one", "", "t\"w\\o"}, .name = "tracer"});
  ASSERT_EQ(r.exitCode, 7) << r.stderrText;
  const std::vector<std::string> lines = untimed(r);
  std::vector<std::string> expected = {
      R"({"ev":"start","program":"tracer","args":["one","","t\"w\\o"]})",
      R"({"ev":"open","name":"MISSING.DAT","ok":false})",
      R"({"ev":"tone","hz":440})",
      R"({"ev":"silence"})",
  };
  // Each write began where the one before it left the cursor: 80 columns a row, the screen scrolled at the bottom.
  int row = 1, column = 1;
  const auto written = [&](const std::string& s, int attr) {
    expected.push_back(R"({"ev":"text","row":)" + std::to_string(row) + R"(,"col":)" + std::to_string(column) +
                       R"(,"attr":)" + std::to_string(attr) + R"(,"s":")" + s + "\"}");
    const int cells = (column - 1) + int(s.size());
    row = std::min(25, row + cells / 80);
    column = cells % 80 + 1;
  };
  for (int i = 0; i < kWrites; ++i) written(std::string(size_t(i % 97), char('a' + i % 26)), 7);
  std::string quotes;
  for (int i = 0; i < 2000; ++i) quotes += "\\\"";
  expected.push_back(R"({"ev":"text","row":)" + std::to_string(row) + R"(,"col":)" + std::to_string(column) +
                     R"(,"attr":7,"s":")" + quotes + "\"}");
  expected.push_back(R"({"ev":"mode","mode":19})");
  expected.push_back(R"({"ev":"exit","code":7})");
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

}  // namespace
