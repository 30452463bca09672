// SPDX-License-Identifier: GPL-2.0-or-later
// The shared run support: the trace reader against lines worked out by hand, the spawner's settings, streams and endings, and the in-process runner's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/file_io.h"
#include "platform/pc.h"
#include "tests/support/headless_run.h"
#include "tests/support/on_pc.h"
#include "tools/support/files.h"
#include "tools/support/png_read.h"
#include "tools/support/spawn.h"
#include "tools/support/trace.h"

namespace {

namespace fs = std::filesystem;

TEST(TraceReader, ReadsEachFieldAsWritten) {
  // The two raw strings join into one line of JSON. Its backslashes reach the parser as written,
  // so the parser does the unescaping.
  const auto e = support::parseTraceLine(
      R"({"t":1234.567,"ev":"text","row":3,"col":-1,"attr":7,"s":"a\"b\\c\nd\u00e9\u2500","ok":true,)"
      R"("args":["-D","x\"y"],"o":{"a":[1,{"b":null}]},"f":0.250})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->us, 1234567);
  EXPECT_DOUBLE_EQ(e->t, 1234.567);
  EXPECT_EQ(e->ev, "text");
  EXPECT_EQ((*e)["row"], "3");
  EXPECT_EQ(e->number("col"), -1);
  EXPECT_EQ((*e)["s"], "a\"b\\c\nd\xC3\xA9\xE2\x94\x80");
  EXPECT_EQ((*e)["ok"], "true");
  EXPECT_EQ((*e)["args"], R"(["-D","x\"y"])");
  EXPECT_EQ((*e)["o"], R"({"a":[1,{"b":null}]})");
  EXPECT_EQ((*e)["f"], "0.250");  // numbers keep their written form
  EXPECT_FALSE(e->has("missing"));
  EXPECT_EQ((*e)["missing"], "");
}

// Missing decimals count as zeros, so 5.1 ms is 5100 us. The largest case is 2^53 - 1 us; doubles
// of milliseconds near that size lie about 0.002 apart, too coarse for single microseconds, so us
// cannot be derived from t there.
TEST(TraceReader, TimesAreExactInMicroseconds) {
  const std::pair<const char*, int64_t> cases[] = {
      {R"({"t":0.000,"ev":"start"})", 0},
      {R"({"t":0,"ev":"start"})", 0},
      {R"({"t":5.1,"ev":"frame"})", 5100},
      {R"({"t":14.27,"ev":"frame"})", 14270},
      {R"({"t":9007199254740.991,"ev":"exit"})", 9007199254740991},
  };
  for (const auto& [line, us] : cases) {
    SCOPED_TRACE(line);
    const auto e = support::parseTraceLine(line);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->us, us);
  }
}

TEST(TraceReader, RefusesWhatIsNotAnEvent) {
  // The rest lack a usable time or kind, are not a single object, have text after it, or hold half
  // a surrogate pair, which stands for no character.
  for (const char* line : {R"({"t":1.000,"ev":"exit","code":)",  // cut short
                           R"({"t":1.0001,"ev":"exit"})",        // past microseconds
                           R"({"t":-1.000,"ev":"exit"})", R"({"t":"1.000","ev":"exit"})", R"({"ev":"exit"})",
                           R"({"t":1.000})", R"([{"t":1.000,"ev":"exit"}])", R"({"t":1.000,"ev":"exit"} x)", "",
                           "plain text", R"({"t":1.000,"ev":"text","s":"\ud800"})"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(support::parseTraceLine(line));
  }
  size_t unread = 0;
  // Of the four lines, the blank one is neither an event nor counted as unread; the last, cut
  // short and without a newline, is the one unread.
  const auto events = support::parseTrace("{\"t\":1.000,\"ev\":\"a\"}\n\n{\"t\":2.500,\"ev\":\"b\"}\n{\"t\":3.0",
                                          &unread);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].ev, "b");
  EXPECT_EQ(events[1].us, 2500);
  EXPECT_EQ(unread, 1u);
}

// A trace file is read through the bounded reader: one that is no regular
// file (a FIFO no one writes, a device) or larger than the limit gives no
// events and says why, at once, instead of waiting on the FIFO or reading it
// into memory; a trace as written reads back whole.
TEST(TraceReader, ReadsAFileWholeAndRefusesWhatIsNoTraceFileAtOnce) {
  const fs::path dir = headless::scratch("trace-reader");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  {  // sparse: nothing of it is on the disk
    std::FILE* f = std::fopen((dir / "huge.jsonl").c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(::ftruncate(fileno(f), off_t(platform::fileio::kDataFileMaxBytes + 1)), 0);
    std::fclose(f);
  }
  const struct {
    fs::path path;
    const char* says;
  } refused[] = {
      {dir / "fifo", "a FIFO, not a file"},                     // no writer: a plain open waits for one
      {"/dev/null", "a device, not a file"},                    // as /dev/zero, which never ends
      {dir, "a directory, not a file"},                         // a stream reading one throws
      {dir / "huge.jsonl", "larger than the 268435456 bytes"},  // 256 MiB and one byte
      {dir / "missing.jsonl", "not found"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path.string());
    size_t unread = 7;
    std::string why;
    EXPECT_TRUE(support::readTrace(c.path, &unread, &why).empty());
    EXPECT_EQ(unread, 0u);
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
  ASSERT_TRUE(support::writeText(dir / "trace.jsonl", "{\"t\":0.000,\"ev\":\"start\"}\n{\"t\":2.5,\"ev\":\"exit\"}\n"));
  std::string why = "left over";
  const auto events = support::readTrace(dir / "trace.jsonl", nullptr, &why);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].us, 2500);
  EXPECT_EQ(why, "");
}

// The support's other readers of whole files go through the bounded reader
// too: a FIFO no one writes (where a plain open waits for a writer) or a
// device that never ends (a stream compares /dev/zero with itself for ever)
// reads as nothing at once.
TEST(SupportReaders, NoneWaitsOnAFifoNorReadsADeviceOn) {
  const fs::path dir = headless::scratch("support-readers");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(support::writeText(dir / "a", "same"));
  ASSERT_TRUE(support::writeText(dir / "b", "same"));
  EXPECT_TRUE(support::sameFile(dir / "a", dir / "b"));
  for (const fs::path& refused : {dir / "fifo", fs::path("/dev/zero")}) {
    SCOPED_TRACE(refused.string());
    EXPECT_FALSE(support::sameFile(refused, refused));
    EXPECT_FALSE(support::sameFile(dir / "a", refused));
    EXPECT_EQ(support::readIndexedPng(refused).width, 0);
    EXPECT_TRUE(support::readBytes(refused).empty());
  }
}

class Spawner : public ::testing::Test {
 protected:
  fs::path dir_ = headless::scratch("spawner");
  // launch is taken by value, so a test can set its options once and pass it again. The program,
  // arguments, folder and streams are overwritten here.
  support::Ended sh(const std::string& script, support::Launch launch = {}) {
    launch.program = "/bin/sh";
    launch.args = {"-c", script};
    launch.folder = dir_;
    launch.stdoutPath = launch.stderrPath = dir_ / "out.txt";
    return support::run(launch);
  }
  std::string out() const { return support::readText(dir_ / "out.txt"); }
};

TEST_F(Spawner, GivesTheExitCodeOrTheSignal) {
  EXPECT_EQ(sh("exit 7").exitCode, 7);
  // $$ is the shell's own process id, so the shell ends itself by the signal.
  const support::Ended killed = sh("kill -TERM $$");
  EXPECT_TRUE(killed.killed);
  EXPECT_EQ(killed.exitCode, 128 + SIGTERM);
  support::Launch missing;
  missing.program = dir_ / "no-such-program";
  const support::Ended notStarted = support::run(missing);
  EXPECT_EQ(notStarted.exitCode, -1);
  EXPECT_NE(notStarted.error, 0);
}

TEST_F(Spawner, SetsTheFolderTheStreamsAndTheSettings) {
  setenv("BORVIK_SUPPORT_TEST", "ours", 1);
  setenv("SUPPORT_TEST_KEPT", "kept", 1);
  setenv("SUPPORT_TEST_GONE", "ours", 1);
  // ${NAME-unset} gives "unset" only for a variable that does not exist, and nothing for an empty
  // one, which tells the two runs apart. The closing cat returns only at the end of its input,
  // which nullInput provides at once.
  const char* script =
      "pwd; echo \"[$BORVIK_SUPPORT_TEST] [$SUPPORT_TEST_KEPT] [${SUPPORT_TEST_GONE-unset}] [$SUPPORT_TEST_NEW]\"; "
      "echo to-err >&2; cat";
  support::Launch launch;
  launch.env = {{"SUPPORT_TEST_GONE", ""}, {"SUPPORT_TEST_NEW", "new"}};
  launch.nullInput = true;
  EXPECT_EQ(sh(script, launch).exitCode, 0);
  // The expected path is resolved with canonical, as the temporary folder may be reached through a
  // symbolic link. Both streams share one file, so to-err follows the output in the order written.
  EXPECT_EQ(out(), fs::canonical(dir_).string() + "\n[ours] [kept] [] [new]\nto-err\n");
  launch.emptyValuesUnset = true;
  launch.dropBorvikSettings = true;
  EXPECT_EQ(sh(script, launch).exitCode, 0);
  EXPECT_EQ(out(), fs::canonical(dir_).string() + "\n[] [kept] [unset] [new]\nto-err\n");
  // The variables belong to the whole test process and would reach later tests. The checks above
  // are EXPECT, not ASSERT, so a failed one still gets here.
  unsetenv("BORVIK_SUPPORT_TEST");
  unsetenv("SUPPORT_TEST_KEPT");
  unsetenv("SUPPORT_TEST_GONE");
}

TEST(ShellOutput, GivesTheBytesAndTheEnding) {
  int code = 0;
  // The explicit length of 4 keeps the zero byte, where a plain C string would stop after "a". The
  // text sent to standard error is not part of the result.
  EXPECT_EQ(support::shellOutput("printf 'a\\000b\\n'; echo err >&2; exit 3", &code), std::string("a\0b\n", 4));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(support::shellOutput("kill -TERM $$", &code), "");
  EXPECT_EQ(code, 128 + SIGTERM);
  // This is more than a pipe usually holds (64 KiB on Linux), so the output has to be read while
  // the command is still writing.
  EXPECT_EQ(support::shellOutput("head -c 100000 /dev/zero").size(), 100000u);
}

// The in-process runner keeps the test process's own BORVIK_ settings away
// from the run, as the spawner does (a malformed one would stop the run
// before the program), and puts them back after it; the run's own settings
// and working folder are gone again afterwards; the input script, the
// arguments and the folder reach the program; its two standard streams, its
// trace and its screen come back apart.
TEST(InProcess, RunsInItsOwnSettingsFolderAndStreams) {
  setenv("BORVIK_TIME", "not a time", 1);
  unsetenv("BORVIK_OUT");
  const fs::path before = fs::current_path();
  const fs::path folder = headless::scratch("in-process", {{"here.txt", {'h', 'i'}}});
  std::string seenTime, seenArg, seenFile;
  char key = 0;
  const headless::Result r = headless::runInProcess(
      [&] {
        seenTime = std::getenv("BORVIK_TIME") ? std::getenv("BORVIK_TIME") : "unset";
        seenArg = std::string(platform::dos::arg(1));
        seenFile = support::readText("here.txt");
        key = platform::text::readKey();
        platform::text::writeLine("on the screen");
        std::printf("to stdout\n");
        std::fprintf(stderr, "to stderr\n");
        platform::dos::exitProgram(3);
      },
      {.script = "100 q\n", .args = {"first"}, .folder = folder});
  EXPECT_EQ(r.exitCode, 3) << r.stderrText;
  EXPECT_EQ(seenTime, "unset");
  EXPECT_EQ(seenArg, "first");
  EXPECT_EQ(seenFile, "hi");
  EXPECT_EQ(key, 'q');
  EXPECT_EQ(r.stdoutText, "on the screen\nto stdout\n");  // the headless text service writes there too
  EXPECT_EQ(r.stderrText, "to stderr\n");
  EXPECT_EQ(r.finalLines().at(0), "on the screen");
  EXPECT_EQ(r.times("key").size(), 1u);
  EXPECT_EQ(r.eventLines("exit").size(), 1u);
  EXPECT_NE(r.traceText.find("\"ev\":\"exit\",\"code\":3"), std::string::npos) << r.traceText;
  EXPECT_TRUE(fs::is_directory(r.out));

  EXPECT_STREQ(std::getenv("BORVIK_TIME"), "not a time");
  EXPECT_EQ(std::getenv("BORVIK_OUT"), nullptr);
  EXPECT_EQ(std::getenv("BORVIK_INPUT"), nullptr);
  EXPECT_EQ(std::getenv("BORVIK_HOST"), nullptr);
  EXPECT_EQ(fs::current_path(), before);
  unsetenv("BORVIK_TIME");
}

}  // namespace
