// SPDX-License-Identifier: GPL-2.0-or-later
// The kit's folders of frames written as one set: killed or out of disk, no frame is ever a part of one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "full_disk.h"
#include "platform/file_io.h"
#include "tests/tools/assetkit_support.h"
#include "tests/tools/flc_writer.h"
#include "tools/support/files.h"

namespace assetkit::test {
namespace {

// Odd seeds: the test picture's generator takes seed | 1.
uint32_t seedOf(int frame) { return uint32_t(2 * frame + 1); }

// An FLC of the game's size whose every frame is a picture of its own (so
// that each PNG differs), all as byte runs after one palette.
Bytes distinctFrames(int count) {
  std::vector<std::vector<flc::Chunk>> frames;
  for (int i = 0; i <= count; ++i) {  // the last, the ring frame
    std::vector<flc::Chunk> chunks;
    if (i == 0) chunks.push_back({flic::kColour256, flc::colour256(testPalette(7))});
    chunks.push_back({flic::kByteRun, flc::byteRun(testImage(320, 200, seedOf(i == count ? 0 : i)))});
    frames.push_back(std::move(chunks));
  }
  return flc::file(320, 200, frames);
}

// Starts the kit's decode of in into out; its process id.
pid_t startDecode(const std::string& in, const std::string& out) {
  const std::string kit = std::string(BORVIK_BIN_DIR) + "/assetkit";
  const pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(kit.c_str(), kit.c_str(), "animation", "decode", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// SIGKILL at moments spread over a whole decode's length (measured in this
// run; the checks do not depend on it): whatever is in the folder after each
// kill is whole frames of the decode, byte for byte, or the temporary files
// of the unfinished set and its list, never a frame cut short under its own
// name; and once the folder is tidied (as the next writer there does), it
// holds the whole decode or no frame at all, with nothing left beside.
TEST(KitFrameSet, KilledAtAnyMomentNoFrameIsEverTorn) {
  TempDir dir;
  constexpr int kFrames = 60;
  writeFileAtomically(dir / "many.flc", distinctFrames(kFrames));
  const auto start = std::chrono::steady_clock::now();
  const Result whole = kit({"animation", "decode", dir / "many.flc", dir / "whole"});
  const auto wholeUs =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(whole.exitCode, 0) << whole.output;
  const std::vector<std::string> frames = list(dir / "whole");
  ASSERT_EQ(frames.size(), size_t(kFrames) + 1);  // and the ring frame, the first picture again
  // The frames as ffmpeg reads them: each of the decode's PNGs is the picture of its frame.
  for (int i : {0, kFrames / 2, kFrames - 1, kFrames}) {
    SCOPED_TRACE(frames[size_t(i)]);
    EXPECT_EQ(ffmpegPng(dir / "whole/" + frames[size_t(i)], 320, 200).image.pixels,
              testImage(320, 200, seedOf(i % kFrames)).pixels);
  }

  std::mt19937 random(27);
  std::uniform_int_distribution<long> at(0, long(wholeUs) * 6 / 5);
  int killedWithFramesPlaced = 0, killedMidway = 0;
  for (int run = 0; run < 40; ++run) {
    const std::string out = dir / ("run" + std::to_string(run));
    const pid_t pid = startDecode(dir / "many.flc", out);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (!exists(out)) continue;
    size_t placed = 0, temporary = 0;
    for (const std::string& name : list(out)) {
      SCOPED_TRACE(out + "/" + name);
      if (name.find(".part-") != std::string::npos || name.rfind(".borvik2-set.set-", 0) == 0) {
        ++temporary;
        continue;
      }
      ++placed;
      EXPECT_TRUE(support::sameFile(out + "/" + name, dir / "whole/" + name));
    }
    killedWithFramesPlaced += placed > 0;
    killedMidway += temporary > 0;
    platform::fileio::tidyFolder(out);
    const std::vector<std::string> tidied = list(out);
    if (!tidied.empty()) {
      EXPECT_EQ(tidied, frames) << "run " << run << ": " << placed << " frames were in place";
    }
    for (const std::string& name : tidied) EXPECT_TRUE(support::sameFile(out + "/" + name, dir / "whole/" + name));
  }
  // The moments reach both sides of the commit (a loaded machine stretches both alike).
  RecordProperty("killed with frames placed", killedWithFramesPlaced);
  RecordProperty("killed while writing", killedMidway);
}

// On a disk that fills in the middle of a decode: one line naming the frame
// and the full disk, exit 1, and nothing of the decode left (nor the folder
// it made); into a folder that was there, the folder is left as it was.
TEST(KitFrameSet, AFullDiskLeavesNoFrameAndSaysWhy) {
  TempDir dir;
  writeFileAtomically(dir / "many.flc", distinctFrames(60));
  // A disk of half what the whole decode writes.
  ASSERT_EQ(kit({"animation", "decode", dir / "many.flc", dir / "whole"}).exitCode, 0);
  uint64_t wholeBytes = 0;
  for (const std::string& name : list(dir / "whole")) wholeBytes += std::filesystem::file_size(dir / "whole/" + name);
  testing_support::FullDisk disk(unsigned(wholeBytes / 2048));
  if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
  const std::string made = (disk.dir() / "frames").string(), there = (disk.dir() / "there").string();
  std::filesystem::create_directories(there);
  std::ofstream(there + "/notes.txt") << "kept";
  for (const std::string& out : {made, there}) {
    SCOPED_TRACE(out);
    const Result r = kit({"animation", "decode", dir / "many.flc", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("/frame0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(": cannot write: No space left on device\n"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
  EXPECT_FALSE(exists(made));
  EXPECT_EQ(list(there), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(support::readText(there + "/notes.txt"), "kept");
}

}  // namespace
}  // namespace assetkit::test
