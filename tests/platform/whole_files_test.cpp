// SPDX-License-Identifier: GPL-2.0-or-later
// The writer of a set of files: all in place at the commit, nothing left of a set that failed or was dropped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

#include "full_disk.h"
#include "headless_run.h"
#include "platform/file_io.h"
#include "tools/support/files.h"

namespace {

namespace fs = std::filesystem;
namespace fileio = platform::fileio;

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename() != ".filler") out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The bytes of file n of a set: of its own length and contents, so that a
// file cut short or taken for another shows.
std::string bytesOf(int n) {
  std::string bytes(size_t(1000 + 7919 * n), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + size_t(n) * 17) >> 3);
  return bytes;
}

// A commit puts every file in place with its bytes, replaces an old one, and
// leaves no temporary file; a set dropped before its commit leaves the folder
// as it was, old file included; the two spread over two folders alike.
TEST(WholeFiles, AllInPlaceAtTheCommitAndNoneWithout) {
  const fs::path dir = headless::scratch("whole-files");
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "f2") << "old";
  const std::vector<std::string> targets = {(dir / "f1").string(), (dir / "f2").string(),
                                            (dir / "sub" / "f3").string()};
  std::string why;
  {
    fileio::WholeFiles set;
    for (size_t i = 0; i < targets.size(); ++i) ASSERT_TRUE(set.add(targets[i], bytesOf(int(i)), why)) << why;
    // Under temporary names beside their targets until the commit.
    const std::vector<std::string> now = names(dir);
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[0].rfind("f1.part-", 0), 0u) << now[0];
    EXPECT_EQ(now[1], "f2");
    EXPECT_EQ(now[2].rfind("f2.part-", 0), 0u) << now[2];
    EXPECT_EQ(names(dir / "sub").size(), 1u);
    EXPECT_EQ(support::readText(dir / "f2"), "old");
  }  // dropped without a commit
  EXPECT_EQ(names(dir), (std::vector<std::string>{"f2", "sub"}));
  EXPECT_TRUE(names(dir / "sub").empty());
  EXPECT_EQ(support::readText(dir / "f2"), "old");

  fileio::WholeFiles set;
  for (size_t i = 0; i < targets.size(); ++i) ASSERT_TRUE(set.add(targets[i], bytesOf(int(i)), why)) << why;
  ASSERT_TRUE(set.commit(why)) << why;
  EXPECT_EQ(names(dir), (std::vector<std::string>{"f1", "f2", "sub"}));
  EXPECT_EQ(names(dir / "sub"), (std::vector<std::string>{"f3"}));
  for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(support::readText(targets[i]), bytesOf(int(i))) << i;
  EXPECT_FALSE(set.commit(why));  // once
  fs::remove_all(dir);
}

// A target that cannot be replaced (a folder in the middle of the set) fails
// the commit with its name; the files the set had already put in place, new
// ones, are removed again, and no temporary file is left.
TEST(WholeFiles, AFailedCommitTakesBackWhatItPlaced) {
  const fs::path dir = headless::scratch("whole-files-rename");
  fs::create_directories(dir / "f2" / "inside");
  std::string why;
  fileio::WholeFiles set;
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(set.add((dir / ("f" + std::to_string(i))).string(), bytesOf(i), why));
  EXPECT_FALSE(set.commit(why));
  EXPECT_EQ(why.rfind((dir / "f2").string() + ": cannot put the file in place: ", 0), 0u) << why;
  EXPECT_EQ(names(dir), (std::vector<std::string>{"f2"}));
  EXPECT_TRUE(fs::is_directory(dir / "f2" / "inside"));
  fs::remove_all(dir);
}

// On a disk that fills in the middle of a set, the add that meets the full
// disk says so, and nothing of the set is left: neither the files added
// before (temporary still) nor a part of the one that failed; an old file
// of the same name keeps its bytes.
TEST(WholeFiles, AFullDiskLeavesNothingOfTheSet) {
  testing_support::FullDisk disk(256);
  if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
  const fs::path dir = disk.dir();
  std::string why;
  ASSERT_TRUE(fileio::writeFile((dir / "f3").string(), "old", why)) << why;
  std::optional<fileio::WholeFiles> set(std::in_place);
  int added = 0;
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) {
    failed = !set->add((dir / ("f" + std::to_string(i))).string(), bytesOf(i), why);
    added += !failed;
  }
  ASSERT_TRUE(failed) << "256 KB held 100 files of up to 780 KB";
  EXPECT_GT(added, 3);
  EXPECT_EQ(why, "cannot write: No space left on device");
  EXPECT_EQ(names(dir), (std::vector<std::string>{"f3"}));
  EXPECT_EQ(support::readText(dir / "f3"), "old");
  EXPECT_FALSE(set->commit(why));  // a set rolled back puts nothing in place
  set.reset();
  EXPECT_EQ(names(dir), (std::vector<std::string>{"f3"}));
}

// Where a commit is stopped by a kill, for the child that commits.
fileio::WholeFiles::Step gStopAt;
size_t gStopPlaced = 0;
void killAtTheStop(fileio::WholeFiles::Step step, size_t placed) {
  if (step == gStopAt && placed == gStopPlaced) ::raise(SIGKILL);
}

// A commit killed at each of its steps (its own process, SIGKILL there): what
// a reader of the folder sees then, and once the folder is tidied (as the
// next writer into it does). Before the set's list is durable the old set
// stands (and the temporary files go); from the list on, the set is finished
// from it: every file new, nothing left beside. While renames are under way
// a reader sees some files new and the others old, and the list beside them.
TEST(WholeFiles, ACommitKilledAtEachStepLeavesTheOldSetOrOnceTidiedTheNew) {
  using Step = fileio::WholeFiles::Step;
  const std::vector<std::string> setNames = {"f0", "f1", "f2"};
  const struct {
    Step step;
    size_t placed;
    const char* seen;  // what each file holds when the kill came: old, new, or none
    bool listSeen;
    bool newOnceTidied;
  } stops[] = {
      {Step::kSynced, 0, "o-o", false, false}, {Step::kListed, 0, "o-o", true, true},
      {Step::kPlaced, 1, "n-o", true, true},   {Step::kPlaced, 2, "nno", true, true},
      {Step::kPlaced, 3, "nnn", true, true},   {Step::kFoldersSynced, 3, "nnn", true, true},
  };
  int n = 0;
  for (const auto& stop : stops) {
    SCOPED_TRACE(std::string("stopped at step ") + std::to_string(int(stop.step)) + ", " + std::to_string(stop.placed) +
                 " placed");
    const fs::path dir = headless::scratch("whole-files-kill-" + std::to_string(n++));
    // f0 and f2 were there; f1 is new.
    std::ofstream(dir / "f0") << "old 0";
    std::ofstream(dir / "f2") << "old 2";
    gStopAt = stop.step;
    gStopPlaced = stop.placed;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      fileio::WholeFiles set;
      set.onEachStep(killAtTheStop);
      std::string why;
      for (int i = 0; i < 3; ++i)
        if (!set.add((dir / setNames[size_t(i)]).string(), bytesOf(i), why)) ::_exit(1);
      set.commit(why);
      ::_exit(2);  // not stopped
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the commit was not stopped: " << status;
    // What a reader sees now.
    bool listSeen = false;
    for (const std::string& name : names(dir)) listSeen = listSeen || name.rfind(".borvik2-set.set-", 0) == 0;
    EXPECT_EQ(listSeen, stop.listSeen);
    for (int i = 0; i < 3; ++i) {
      const fs::path file = dir / setNames[size_t(i)];
      const char holds = !fs::exists(file)                                       ? '-'
                         : support::readText(file) == bytesOf(i)                 ? 'n'
                         : support::readText(file) == "old " + std::to_string(i) ? 'o'
                                                                                 : '?';
      EXPECT_EQ(holds, stop.seen[i]) << setNames[size_t(i)];
    }
    // Once tidied: the whole old set or the whole new one, and nothing beside.
    fileio::tidyFolder(dir.string());
    EXPECT_EQ(names(dir), stop.newOnceTidied ? setNames : (std::vector<std::string>{"f0", "f2"}));
    for (int i = 0; i < 3; ++i) {
      const fs::path file = dir / setNames[size_t(i)];
      if (stop.newOnceTidied) {
        EXPECT_EQ(support::readText(file), bytesOf(i)) << file;
      } else if (i != 1) {
        EXPECT_EQ(support::readText(file), "old " + std::to_string(i)) << file;
      }
    }
    fs::remove_all(dir);
  }
}

// The list a writer that is gone left is followed only when it is whole and
// names its own writer's temporary files beside it: a list cut short (its
// writer stopped while writing it, before any rename), or one that names a
// file elsewhere or another writer's, renames nothing, and is removed.
TEST(WholeFiles, AListIsFollowedOnlyWhenWholeAndNamingItsOwnFilesBesideIt) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string gone = std::to_string(child), other = std::to_string(child + 1);
  auto entry = [](const std::string& temp, const std::string& target) {
    return std::to_string(temp.size()) + " " + std::to_string(target.size()) + "\n" + temp + target + "\n";
  };
  const std::string head = "borvik2 file set 1\n", own = "f.part-" + gone + "-4.borvik2";
  const struct {
    const char* what;
    std::string list;
    bool renamed;
  } cases[] = {
      {"whole", head + entry(own, "f") + "end\n", true},
      {"cut short", head + entry(own, "f"), false},
      {"cut in an entry", head + entry(own, "f").substr(0, 12), false},
      {"no head", entry(own, "f") + "end\n", false},
      {"a target elsewhere", head + entry(own, "../f") + "end\n", false},
      {"another writer's file", head + entry("f.part-" + other + "-4.borvik2", "f") + "end\n", false},
      {"a temporary file of another target", head + entry(own, "g") + "end\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = headless::scratch("whole-files-list");
    std::ofstream(dir / "f") << "old";
    std::ofstream(dir / own) << "new";
    std::ofstream(dir / ("f.part-" + other + "-4.borvik2")) << "other";
    std::ofstream(dir / (".borvik2-set.set-" + gone + "-0.borvik2"), std::ios::binary) << c.list;
    fileio::tidyFolder(dir.string());
    EXPECT_EQ(support::readText(dir / "f"), c.renamed ? "new" : "old");
    // The list and the dead writer's files are gone; the other writer's (no
    // process of that id, or one unknown) is kept only while it may live.
    for (const std::string& name : names(dir))
      EXPECT_TRUE(name == "f" || name == "f.part-" + other + "-4.borvik2") << name;
    fs::remove_all(dir);
  }
}

}  // namespace
