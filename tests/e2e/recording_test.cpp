// SPDX-License-Identifier: GPL-2.0-or-later
// Recordings of the programs as shipped: written as the run goes, closed with their end line on a signal, a full disk said.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "full_disk.h"
#include "headless_run.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKeys = "1000 space\n2000 hold down 300\n3000 up\n";
// The head's second line: the time of day a headless run begins at.
constexpr const char* kStartedAtNoon = "# started at 12:00:00.000\n";

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A headless game that would idle for weeks of virtual time gets each
// signal once its keys are recorded: the recording holds every key and
// ends with "# end <ms> signal <NAME>", and the process ends by that signal
// (a run ended so had left no recording at all). The recording replays.
TEST(Recordings, ASignalClosesTheRecordingWithItsKeysAndEndLine) {
  if (!headless::haveAssets()) GTEST_SKIP() << "no generated asset set";
  const fs::path dir = headless::scratch("recording-signal");
  headless::writeText(dir / "keys.txt", kKeys);
  for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(name);
    const fs::path recording = dir / (std::string(name) + ".rec");
    support::Launch launch;
    launch.program = fs::path(BORVIK_BIN_DIR) / "game";
    launch.folder = headless::dataDir();
    launch.dropBorvikSettings = true;
    launch.defaultSignals = true;
    launch.env = {{"BORVIK_HOST", "headless"},
                  {"BORVIK_INPUT", (dir / "keys.txt").string()},
                  {"BORVIK_RECORD", recording.string()},
                  {"BORVIK_TIMEOUT_MS", "4000000000"}};
    launch.stdoutPath = dir / "out.txt";
    int error = 0;
    const pid_t pid = support::start(launch, error);
    ASSERT_GT(pid, 0) << error;
    // The keys reach the file as the run goes: wait for the last of them.
    std::string text;
    for (int i = 0; i < 6000 && countOf(text = headless::readText(recording), "\n3000 up\n") == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(text.find("\n3000 up\n"), std::string::npos) << "the keys were not written as the run went: " << text;
    ::kill(pid, signal);
    const support::Ended ended = support::waitFor(pid);
    EXPECT_EQ(ended.exitCode, 128 + signal);
    text = headless::readText(recording);
    const size_t head = text.find('\n') + 1;
    const size_t endLine = text.rfind("# end ");
    ASSERT_NE(endLine, std::string::npos) << text;
    EXPECT_EQ(text.substr(head, endLine - head), kStartedAtNoon + std::string(kKeys));
    const std::string end = text.substr(endLine);
    EXPECT_EQ(end.substr(end.find(' ', 6)), std::string(" signal ") + name + "\n") << end;
    EXPECT_GT(std::stoull(end.substr(6)), 3050u) << end;
    // It plays as an input script.
    const headless::Result replayed = headless::runGame(text, {{"BORVIK_TIMEOUT_MS", "5000"}});
    EXPECT_EQ(replayed.exitCode, 124);
    EXPECT_EQ(replayed.events("key").size(),
              headless::runGame(kKeys, {{"BORVIK_TIMEOUT_MS", "5000"}}).events("key").size());
  }
}

// A run's own end closes the recording with "# end <ms> exit <code>".
TEST(Recordings, TheProgramsOwnEndIsTheEndLine) {
  if (!headless::haveAssets()) GTEST_SKIP() << "no generated asset set";
  const fs::path dir = headless::scratch("recording-exit");
  const headless::Result r = headless::runGame(
      kKeys, {{"BORVIK_RECORD", (dir / "r.txt").string()}, {"BORVIK_TIMEOUT_MS", "5000"}});
  EXPECT_EQ(r.exitCode, 124);
  const std::string text = headless::readText(dir / "r.txt");
  EXPECT_EQ(text.substr(text.find('\n') + 1), kStartedAtNoon + std::string(kKeys) + "# end 5000 exit 124\n");
}

// A replay recorded again ends as the replayed session did: at its time and
// in its way, not as a time-out (which would make the new recording replay
// on to the time-out instead of stopping there). A time-out before the
// session's end is the replay's own end.
TEST(Recordings, AReplayRecordedAgainEndsAsTheReplayedSession) {
  if (!headless::haveAssets()) GTEST_SKIP() << "no generated asset set";
  struct Case {
    const char* playedEnd;
    const char* timeoutMs;  // BORVIK_TIMEOUT_MS of the replay
    const char* recordedEnd;
  };
  const Case cases[] = {
      {"# end 4000 quit\n", "600000", "# end 4000 quit\n"},
      {"# end 4000 close\n", "600000", "# end 4000 close\n"},
      {"# end 4000 signal SIGTERM\n", "600000", "# end 4000 signal SIGTERM\n"},
      {"# end 4000 quit\n", "3500", "# end 3500 exit 124\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.playedEnd) + " replayed with a time-out of " + c.timeoutMs + " ms");
    const fs::path dir = headless::scratch("recording-again");
    const std::string played = std::string(kKeys) + c.playedEnd;
    const headless::Result r = headless::runGame(
        played, {{"BORVIK_RECORD", (dir / "again.txt").string()}, {"BORVIK_TIMEOUT_MS", c.timeoutMs}});
    EXPECT_EQ(r.exitCode, 124);
    const std::string text = headless::readText(dir / "again.txt");
    EXPECT_EQ(text.substr(text.find('\n') + 1), kStartedAtNoon + std::string(kKeys) + c.recordedEnd);
  }
}

// On a full disk the recording's failure is one line and the run's exit code
// says it (a full disk had left an empty recording and exit code 0).
TEST(Recordings, AFullDiskIsSaidAndFailsTheRun) {
  if (!headless::haveAssets()) GTEST_SKIP() << "no generated asset set";
  testing_support::FullDisk disk(64);
  if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
  disk.fill();
  const fs::path dir = headless::scratch("recording-full");
  const fs::path recording = disk.dir() / "r.txt";
  // The intro ends by itself with exit code 0.
  const headless::Ended ended = headless::spawnAndWait(
      fs::path(BORVIK_BIN_DIR) / "intro", {}, headless::dataDir(),
      {{"BORVIK_HOST", "headless"}, {"BORVIK_RECORD", recording.string()}}, dir / "out.txt", dir / "err.txt");
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_EQ(headless::readText(dir / "err.txt"),
            "cannot write the recording " + recording.string() + ": No space left on device\n");
  // Without the full disk the same run ends with 0.
  disk.unfill();
  const headless::Ended again = headless::spawnAndWait(
      fs::path(BORVIK_BIN_DIR) / "intro", {}, headless::dataDir(),
      {{"BORVIK_HOST", "headless"}, {"BORVIK_RECORD", recording.string()}}, dir / "out.txt", dir / "err.txt");
  EXPECT_EQ(again.exitCode, 0) << headless::readText(dir / "err.txt") << headless::readText(dir / "out.txt");
  EXPECT_NE(headless::readText(recording).find("\n# end "), std::string::npos);
}

// The headless outputs on a full disk: each failure is one line, none of the
// outputs is left half-written (final.txt and final.attr had been left empty
// with exit code 0, final.png, speaker.wav and trace.jsonl cut short), a run
// that would have ended with 0 ends with 1, and an old output of the same
// name keeps its bytes: the trace of an earlier run (of another length) is
// there whole after the run that could not write its own.
TEST(HeadlessOutputs, AFullDiskIsSaidAndLeavesNoOutputHalfWritten) {
  if (!headless::haveAssets()) GTEST_SKIP() << "no generated asset set";
  testing_support::FullDisk disk(16384);
  if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
  const fs::path dir = headless::scratch("outputs-full");
  const fs::path out = disk.dir() / "out";
  const std::vector<std::string> outputs = {"trace.jsonl", "final.txt",     "final.attr",
                                            "final.png",   "shot-3000.png", "speaker.wav"};
  auto runIntro = [&](support::Env env) {
    env.push_back({"BORVIK_HOST", "headless"});
    env.push_back({"BORVIK_OUT", out.string()});
    env.push_back({"BORVIK_SHOT_AT", "3000"});
    return headless::spawnAndWait(fs::path(BORVIK_BIN_DIR) / "intro", {}, headless::dataDir(), env, dir / "out.txt",
                                  dir / "err.txt");
  };
  auto namesIn = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  auto expectEachSaid = [&](const std::string& err) {
    for (const std::string& file : outputs)
      EXPECT_NE(err.find((out / file).string() + ": cannot write: No space left on device\n"), std::string::npos)
          << file << ": " << err;
    // Each line one failure.
    for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1)
      EXPECT_NE(err.substr(at, end - at).find("cannot write"), std::string::npos) << err.substr(at, end - at);
  };
  fs::create_directories(out);
  disk.fill();
  {
    SCOPED_TRACE("a folder with no outputs yet");
    EXPECT_EQ(runIntro({}).exitCode, 1);
    expectEachSaid(headless::readText(dir / "err.txt"));
    EXPECT_TRUE(namesIn().empty()) << "left behind: " << namesIn().front();
  }
  // With room, an earlier run of 3.5 s (ended by the time-out) writes them all.
  disk.unfill();
  ASSERT_EQ(runIntro({{"BORVIK_TIMEOUT_MS", "3500"}}).exitCode, 124) << headless::readText(dir / "err.txt");
  std::vector<std::string> sorted = outputs;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(namesIn(), sorted);
  std::map<std::string, std::string> old;
  for (const std::string& file : outputs) old[file] = headless::readText(out / file);
  EXPECT_NE(old["trace.jsonl"].find("\"ev\":\"timeout\""), std::string::npos);
  {
    SCOPED_TRACE("a folder with the outputs of the earlier run");
    disk.fill();
    EXPECT_EQ(runIntro({}).exitCode, 1);
    expectEachSaid(headless::readText(dir / "err.txt"));
    EXPECT_EQ(namesIn(), sorted);
    for (const std::string& file : outputs) {
      const std::string now = headless::readText(out / file);
      EXPECT_TRUE(now == old[file]) << file << ": " << now.size() << " bytes, " << old[file].size() << " before";
    }
  }
  // With room, the same run writes them all and ends with 0.
  disk.unfill();
  const headless::Ended again = runIntro({});
  EXPECT_EQ(again.exitCode, 0) << headless::readText(dir / "err.txt") << headless::readText(dir / "out.txt");
  EXPECT_EQ(namesIn(), sorted);
  EXPECT_EQ(headless::readText(out / "final.attr").size(), 25u * 161);
  const std::string trace = headless::readText(out / "trace.jsonl");
  EXPECT_EQ(trace.find("\"ev\":\"timeout\""), std::string::npos);
  EXPECT_NE(trace.find("\"ev\":\"exit\",\"code\":0}\n"), std::string::npos) << trace.substr(trace.size() - 200);
}

}  // namespace
