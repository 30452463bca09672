// SPDX-License-Identifier: GPL-2.0-or-later
// The writer of a set of files: all in place at the commit, nothing left of a set that failed or was dropped.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
