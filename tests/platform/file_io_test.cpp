// SPDX-License-Identifier: GPL-2.0-or-later
// The bounded reader of regular files and the whole-file writer: what they refuse, where they stop, what a failure leaves.
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "full_disk.h"
#include "headless_run.h"
#include "tools/support/files.h"

namespace {

namespace fs = std::filesystem;
namespace fileio = platform::fileio;

fs::path scratch(const std::string& name) { return headless::scratch("file-io-" + name); }

// Each kind of file that is not a regular file is refused at once with its
// own line, by the opener and by the whole reader; none of them is waited on
// (a FIFO without a writer blocked open() for good, /dev/zero never ended).
TEST(FileIo, RefusesWhatIsNotARegularFile) {
  const fs::path dir = scratch("refuse");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directories(dir / "folder");
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {(dir / "fifo").string(), "a FIFO, not a file"}, {"/dev/zero", "a device, not a file"},
      {"/dev/urandom", "a device, not a file"},        {(dir / "folder").string(), "a directory, not a file"},
      {(dir / "missing").string(), "not found"},       {"", "no file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fileio::Opened opened = fileio::openRegular(c.path);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.why, c.why);
    std::string text = "left over", why;
    EXPECT_FALSE(fileio::readFile(c.path, fileio::kStateMaxBytes, text, why));
    EXPECT_EQ(why, c.why);
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(fileio::isRegularFile(c.path));
  }
  fs::remove_all(dir);
}

// The limit of each kind holds: a file of exactly the limit is read whole, one
// byte more is refused with the limit named.
TEST(FileIo, ReadsWholeUpToTheLimitOnly) {
  const fs::path dir = scratch("limit");
  const std::string bytes(4097, 'k');
  std::ofstream(dir / "f", std::ios::binary) << bytes;
  std::string text, why;
  ASSERT_TRUE(fileio::readFile((dir / "f").string(), 4097, text, why)) << why;
  EXPECT_EQ(text, bytes);
  EXPECT_FALSE(fileio::readFile((dir / "f").string(), 4096, text, why));
  EXPECT_EQ(why, "larger than the 4096 bytes such a file may have");
  EXPECT_TRUE(text.empty());
  std::ofstream(dir / "empty", std::ios::binary);
  EXPECT_TRUE(fileio::readFile((dir / "empty").string(), 10, text, why));
  EXPECT_TRUE(text.empty());
  fs::remove_all(dir);
}

// A text's lines as the readers of scripts, recordings, manifests, traces and
// the launcher's files take them: the last one without its line end counts, a
// line end at the very end opens no empty line after it, empty lines in the
// middle count, and a "\r" before a line end (a file written on Windows) goes
// with the line end, while one anywhere else stays.
TEST(TextLines, SplitAtLineEndsAsWritten) {
  const struct {
    std::string_view text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\nb", {"a", "b"}},
      {"a\r\n\r\nb c\r\n", {"a", "", "b c"}},
      {"a\rb\r", {"a\rb"}},
      {"a\n\r", {"a", ""}},
      {std::string_view("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    std::vector<std::string> got;
    fileio::TextLines lines(c.text);
    while (lines.next()) {
      got.emplace_back(lines.line());
      EXPECT_EQ(lines.number(), int(got.size()));
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_FALSE(lines.next());
  }
}

// A written file replaces the old one whole and leaves no temporary file.
TEST(FileIo, WritesWholeAndLeavesNothingBeside) {
  const fs::path dir = scratch("write");
  const std::string target = (dir / "game.state").string();
  std::ofstream(target) << "old";
  std::string why;
  const std::string bytes(100000, 's');
  ASSERT_TRUE(fileio::writeFile(target, bytes, why)) << why;
  EXPECT_EQ(support::readText(target), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // A folder that is not there is one line, and nothing is made.
  EXPECT_FALSE(fileio::writeFile((dir / "none" / "f").string(), "x", why));
  EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
  // A target that is a folder stays one.
  fs::create_directories(dir / "folder");
  EXPECT_FALSE(fileio::writeFile((dir / "folder").string(), "x", why));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  fs::remove_all(dir);
}

// On a full disk the write fails with the disk's reason, the old file keeps
// its contents (an in-place write had left a 4,096-byte prefix of the new
// one), and the temporary file is gone.
TEST(FileIo, FullDiskKeepsTheOldFile) {
  testing_support::FullDisk disk(64);
  if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
  const std::string target = (disk.dir() / "game.state").string();
  const std::string old = "# the old, good state\n";
  std::string why;
  ASSERT_TRUE(fileio::writeFile(target, old, why)) << why;
  disk.fill();
  for (const size_t bytes : {size_t(10), size_t(5000), size_t(200000)}) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(fileio::writeFile(target, std::string(bytes, 'n'), why));
    EXPECT_EQ(why, "cannot write: No space left on device");
    EXPECT_EQ(support::readText(target), old);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(disk.dir())) files += entry.path().filename() != ".filler";
    EXPECT_EQ(files, 1u);
  }
  disk.unfill();
  EXPECT_TRUE(fileio::writeFile(target, "new", why)) << why;
  EXPECT_EQ(support::readText(target), "new");
}

// F5's write killed at random moments, a hundred times: the state on disk
// is always the whole old one or the whole new one (the write in place had
// left a prefix of the new one), whatever moment the kill came at.
TEST(FileIo, AWriteKilledAtAnyMomentLeavesTheOldFileOrTheNew) {
  const fs::path dir = scratch("kill");
  const std::string target = (dir / "game.state").string();
  // Two states that differ from their first byte on, large enough that a
  // write takes many system calls.
  std::string states[2] = {std::string(512 << 10, 'o'), std::string(512 << 10, 'n')};
  states[0] += "# the old state\n";
  states[1] += "# the new state, a little longer\n";
  std::string why;
  ASSERT_TRUE(fileio::writeFile(target, states[0], why)) << why;
  std::mt19937 random(std::random_device{}());
  int sawOld = 0, sawNew = 0;
  for (int kill = 0; kill < 100; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves again and again, alternating the states, until killed.
      for (unsigned n = 1;; ++n) {
        std::string ignored;
        fileio::writeFile(target, states[n % 2], ignored);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string onDisk = support::readText(target);
    const bool old = onDisk == states[0], fresh = onDisk == states[1];
    ASSERT_TRUE(old || fresh) << "kill " << kill << ": " << onDisk.size() << " bytes, neither state";
    sawOld += old;
    sawNew += fresh;
    // A temporary file a kill left behind has the writer's own name, never the state's.
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "game.state" || name.rfind("game.state.tmp-", 0) == 0) << name;
      if (name != "game.state") fs::remove(entry.path());
    }
  }
  EXPECT_EQ(sawOld + sawNew, 100);
  fs::remove_all(dir);
}

// A process that has ended (reaped, so its id names no process) and one that
// lives until the test ends, for the ids in temporary files' names.
long endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return long(child);
}

struct LiveProcess {
  pid_t pid = ::fork();
  LiveProcess() {
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~LiveProcess() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The temporary files of writers killed by SIGKILL (a window's F5, a
// screenshot, a run's trace, a file of a set) are removed by the first write
// of a later process into their folder, whichever writer it is; those of a
// writer still at work, and names that only look like temporary files (a
// user's "notes.tmp-2024-1" among them: ours end with ".borvik2"), stay.
TEST(FileIo, TheFirstWriteIntoAFolderRemovesTheTemporaryFilesOfWritersThatAreGone) {
  const long gone = endedProcess();
  const LiveProcess live;
  ASSERT_GT(live.pid, 0);
  const std::string g = std::to_string(gone), l = std::to_string(live.pid);
  const std::vector<std::string> left = {"game.state.tmp-" + g + "-0.borvik2", "shot-3000.png.tmp-" + g + "-12.borvik2",
                                         "trace.jsonl.tmp-" + g + "-1.borvik2",
                                         "frame-0001.png.part-" + g + "-7.borvik2"};
  const std::vector<std::string> kept = {"game.state.tmp-" + l + "-0.borvik2",
                                         "frame-0002.png.part-" + l + "-3.borvik2",
                                         "notes.tmp-" + g + "-1",
                                         "notes.tmp-" + g + ".borvik2",
                                         "notes.tmp-" + g + "-x.borvik2",
                                         "notes.tmp-" + g + "-1.txt",
                                         "notes.old-" + g + "-1.borvik2",
                                         "notes-" + g + "-1.borvik2",
                                         "readme.txt"};
  const struct {
    const char* writer;
    std::function<bool(const fs::path&, std::string&)> write;
  } writers[] = {
      {"writeFile",
       [](const fs::path& dir, std::string& why) { return fileio::writeFile((dir / "new").string(), "n", why); }},
      {"GrowingFile",
       [](const fs::path& dir, std::string& why) {
         fileio::GrowingFile file;
         if (!file.open((dir / "new").string(), why)) return false;
         file.write("n", 1);
         return file.finish(why);
       }},
      {"WholeFiles",
       [](const fs::path& dir, std::string& why) {
         fileio::WholeFiles set;
         return set.add((dir / "new").string(), "n", why) && set.commit(why);
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.writer);
    const fs::path dir = scratch(std::string("leftovers-") + w.writer);
    for (const auto& names : {left, kept})
      for (const std::string& name : names) std::ofstream(dir / name) << "a part";
    std::string why;
    ASSERT_TRUE(w.write(dir, why)) << why;
    std::vector<std::string> expected = kept;
    expected.push_back("new");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir), expected);
    EXPECT_EQ(support::readText(dir / "new"), "n");
    fs::remove_all(dir);
  }
}

// A file that grows as a run goes (a trace) lies under a temporary name
// beside its target, where a watcher finds it, while the target keeps its old
// contents; at its end it is put in place whole, and a file dropped unfinished
// leaves the old target. A dead writer's temporary file is never the one watched.
TEST(FileIo, AGrowingFileIsWatchedBesideItsTargetAndPutInPlaceWhole) {
  const fs::path dir = scratch("growing");
  const std::string target = (dir / "trace.jsonl").string();
  std::ofstream(target) << "old\n";
  std::ofstream(dir / ("trace.jsonl.tmp-" + std::to_string(endedProcess()) + "-0.borvik2")) << "dead\n";
  std::string why;
  {
    fileio::GrowingFile file;
    ASSERT_TRUE(file.open(target, why)) << why;
    file.write("dropped\n", 8);
    std::fflush(file.stream());
    EXPECT_EQ(fileio::beingWritten(target), file.temporary());
  }
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"trace.jsonl"});
  EXPECT_EQ(support::readText(target), "old\n");
  EXPECT_EQ(fileio::beingWritten(target), "");

  fileio::GrowingFile file;
  ASSERT_TRUE(file.open(target, why)) << why;
  std::string lines;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "{\"t\":" + std::to_string(i) + "}";
    file.write(line.data(), line.size());
    file.put('\n');
    lines += line + "\n";
  }
  std::fflush(file.stream());
  ASSERT_EQ(fileio::beingWritten(target), file.temporary());
  EXPECT_EQ(support::readText(fileio::beingWritten(target)), lines);
  EXPECT_EQ(support::readText(target), "old\n");
  ASSERT_TRUE(file.finish(why)) << why;
  EXPECT_EQ(support::readText(target), lines);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"trace.jsonl"});
  EXPECT_EQ(fileio::beingWritten(target), "");
  fs::remove_all(dir);
}

// On a full disk a growing file fails at its end with the disk's reason, and
// the old target keeps its bytes; nothing is left beside it.
TEST(FileIo, AGrowingFileOnAFullDiskKeepsTheOldTarget) {
  testing_support::FullDisk disk(64);
  if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
  const std::string target = (disk.dir() / "trace.jsonl").string();
  std::string why;
  ASSERT_TRUE(fileio::writeFile(target, "old\n", why)) << why;
  disk.fill();
  for (const size_t bytes : {size_t(10), size_t(300000)}) {
    SCOPED_TRACE(bytes);
    fileio::GrowingFile file;
    ASSERT_TRUE(file.open(target, why)) << why;
    const std::string line(99, 'n');
    for (size_t at = 0; at < bytes; at += 100) {
      file.write(line.data(), line.size());
      file.put('\n');
    }
    EXPECT_FALSE(file.finish(why));
    EXPECT_EQ(why, "cannot write: No space left on device");
    EXPECT_EQ(support::readText(target), "old\n");
    EXPECT_EQ(namesIn(disk.dir()), (std::vector<std::string>{".filler", "trace.jsonl"}));
  }
}

// A file written under a new name (a screenshot's) takes the name only when
// no file has it: an existing file keeps its bytes and the writer learns
// EEXIST, to try the next name; on a full disk nothing at all is left under
// the name (the name had been taken first and the picture written into it).
TEST(FileIo, ANewFileTakesOnlyAFreeNameAndOnlyWhole) {
  const fs::path dir = scratch("new-file");
  const std::string png(70000, 'p');
  std::string why;
  ASSERT_TRUE(fileio::writeNewFile((dir / "shot-1.png").string(), png, why)) << why;
  EXPECT_EQ(support::readText(dir / "shot-1.png"), png);
  errno = 0;
  EXPECT_FALSE(fileio::writeNewFile((dir / "shot-1.png").string(), "other", why));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(why, "a file of that name exists");
  EXPECT_EQ(support::readText(dir / "shot-1.png"), png);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"shot-1.png"});
  fs::remove_all(dir);

  testing_support::FullDisk disk(64);
  if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
  disk.fill();
  EXPECT_FALSE(fileio::writeNewFile((disk.dir() / "shot-2.png").string(), png, why));
  EXPECT_NE(errno, EEXIST);
  EXPECT_EQ(why, "cannot write: No space left on device");
  EXPECT_EQ(namesIn(disk.dir()), std::vector<std::string>{".filler"});
}

}  // namespace
