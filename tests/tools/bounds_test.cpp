// SPDX-License-Identifier: GPL-2.0-or-later
// The asset kit's bounds: command lines cut short, files that are no files or too large, and decode bombs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/tools/assetkit_support.h"
#include "tests/tools/flc_writer.h"
#include "tools/assetkit/flic_file.h"

namespace assetkit::test {
namespace {

size_t lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

void expectOneLineRefusal(const Result& r, const std::string& says, const std::string& what) {
  EXPECT_EQ(r.exitCode, 1) << what << "\n" << r.output;
  EXPECT_EQ(lines(r.output), 1u) << what << "\n" << r.output;
  EXPECT_NE(r.output.find(says), std::string::npos) << what << "\n" << r.output;
  EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
}

// Every command with its arguments cut short, or with an option missing its
// value: one line of usage, never a read past the argument list.
TEST(KitCommandLines, CutShortIsOneLineOfUsage) {
  const std::vector<std::vector<std::string>> cut = {
      {},
      {"sprites"},
      {"picture"},
      {"animation"},
      {"info"},
      {"generate"},
      {"contact-sheet", "x"},
      {"picture", "decode", "x"},
      {"picture", "encode", "x"},
      {"picture", "encode", "x", "y", "--stride"},
      {"sprites", "decode", "x"},
      {"sprites", "decode", "x", "y", "--palette"},
      {"sprites", "encode"},
      {"sprites", "encode", "out"},
      {"animation", "decode", "x"},
      {"animation", "decode", "x", "y", "--max-frames"},
      {"animation", "decode", "x", "y", "--max-bytes", "-3"},
      {"animation", "encode", "out"},
      {"animation", "encode", "out", "--speed"},
      {"animation", "encode", "out", "a.png"},
      {"animation", "convert", "x"},
      {"animation", "convert", "x", "y", "--speed"},
      {"animation", "convert", "x", "y", "--fast"},
      {"sprites", "nonsense", "x", "y"},
  };
  for (const auto& args : cut) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    expectOneLineRefusal(kit(args), "(see assetkit --help)", shown);
  }
}

// The usage names the program as it was called.
TEST(KitCommandLines, UsageNamesTheProgramAsCalled) {
  TempDir dir;
  std::filesystem::create_symlink(std::string(BORVIK_BIN_DIR) + "/assetkit", dir / "borvik2-assetkit");
  const Result help = shell("'" + (dir / "borvik2-assetkit") + "' --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.output.rfind("usage: borvik2-assetkit COMMAND", 0), 0u) << help.output;
  const Result bad = shell("'" + (dir / "borvik2-assetkit") + "' sprites");
  EXPECT_EQ(bad.output.rfind("borvik2-assetkit: sprites wants a sub-command", 0), 0u) << bad.output;
}

// What is no regular file, or larger than the kit reads, is refused before a byte is read.
TEST(KitReads, DevicesFifosFoldersAndHugeFilesAreRefusedInOneLine) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  {  // a sparse file of 3 GB: nothing of it is on the disk
    std::FILE* f = std::fopen((dir / "huge.flc").c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(ftruncate(fileno(f), off_t(3) << 30), 0);
    std::fclose(f);
  }
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"info", "/dev/zero"}, "/dev/zero: a device, not a file"},
      {{"animation", "decode", "/dev/zero", dir / "out"}, "/dev/zero: a device, not a file"},
      {{"info", dir / "fifo"}, "fifo: a FIFO, not a file"},
      {{"animation", "convert", dir / "fifo", dir / "out"}, "fifo: a FIFO, not a file"},
      {{"info", dir.path}, ": a directory, not a file"},
      {{"info", dir / "huge.flc"}, "huge.flc: larger than the 67108864 bytes"},
  };
  for (const auto& c : cases) expectOneLineRefusal(kit(c.args), c.says, c.args[0] + " " + c.args[1]);
  EXPECT_FALSE(exists(dir / "out"));
}

// A header of `count` frames and `frames` frame chunks of no chunks (16 bytes each).
Bytes emptyFrames(uint16_t magic, int width, int height, uint16_t count, size_t frames) {
  Bytes f = flc::file(width, height, std::vector<std::vector<flc::Chunk>>(frames), {.magic = magic});
  put16(&f[6], count);
  return f;
}

// Files of a megabyte that would decode to millions of pictures or gigabytes
// are refused before a file is written; a file of more frames than its header
// says decodes the header's and says how many more it holds.
TEST(KitDecodeBombs, RefusedBeforeWritingAndStoppedAtTheHeadersCount) {
  TempDir dir;
  // 1 MB: 65536 frames of 1280 x 1024 would be 86 GB of PNGs.
  writeFileAtomically(dir / "wide.flc", emptyFrames(flic::kFlcMagic, 1280, 1024, 65535, 65536));
  // 1 MB: 65536 pictures of the game's player.
  writeFileAtomically(dir / "long.fli", emptyFrames(flic::kFliMagic, 320, 200, 65535, 65536));
  const struct {
    std::vector<std::string> args;
    std::string says;
  } bombs[] = {
      {{"animation", "decode", dir / "wide.flc", dir / "out"},
       "wide.flc: decoding would write 65536 pictures, more than --max-frames 4096"},
      {{"animation", "decode", dir / "wide.flc", dir / "out", "--max-frames", "65536"},
       // Each picture at most 1281 x 1024 stored bytes, 21 deflate block headers and 2048 of chunks and palette.
       "wide.flc: decoding would write up to 86107553792 bytes (65536 pictures of 1280 x 1024), more than --max-bytes "
       "536870912"},
      {{"animation", "decode", dir / "long.fli", dir / "out"}, "long.fli: decoding would write 65536 pictures"},
      {{"animation", "decode", dir / "long.fli", dir / "out", "--max-frames", "65536", "--max-bytes", "1000000"},
       "more than --max-bytes 1000000"},
  };
  for (const auto& c : bombs) {
    expectOneLineRefusal(kit(c.args), c.says, c.args[2]);
    EXPECT_FALSE(exists(dir / "out"));
  }

  // Five frame chunks, of which the header counts two and a ring frame.
  writeFileAtomically(dir / "more.flc", emptyFrames(flic::kFlcMagic, 8, 4, 2, 5));
  const Result more = kit({"animation", "decode", dir / "more.flc", dir / "more"});
  EXPECT_EQ(more.exitCode, 0) << more.output;
  EXPECT_NE(more.output.find("more.flc: the file holds 2 more frames past the header's 2 and its ring frame"),
            std::string::npos)
      << more.output;
  EXPECT_EQ(list(dir / "more"), (std::vector<std::string>{"frame001.png", "frame002.png", "frame003.png"}));

  // An FLC of no frames: one line, not silence.
  writeFileAtomically(dir / "none.flc", emptyFrames(flic::kFlcMagic, 320, 200, 0, 0));
  expectOneLineRefusal(kit({"animation", "decode", dir / "none.flc", dir / "none"}), "none.flc: holds no frame",
                       "no frames");
  expectOneLineRefusal(kit({"animation", "convert", dir / "none.flc", dir / "none"}), "none.flc: holds no frame",
                       "no frames");
  EXPECT_FALSE(exists(dir / "none"));
}

}  // namespace
}  // namespace assetkit::test
