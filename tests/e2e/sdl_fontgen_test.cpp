// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of fontgen, the build tool that turns console fonts into the CP866 glyph tables.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "tests/support/headless_run.h"
#include "tools/support/files.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// A PSF2 font of 8 x 16 glyphs: glyph g has every row 0x11 * (g + 1).
// Glyph 0 is "A"; glyph 1 is U+25B6 and a two-letter sequence (to be
// skipped); glyph 2 is U+0411 (CYRILLIC CAPITAL BE).
Bytes psf2Font() {
  Bytes b{0x72, 0xB5, 0x4A, 0x86};
  byteorder::appendLe32(b, 0);   // version
  byteorder::appendLe32(b, 32);  // header size
  byteorder::appendLe32(b, 1);   // flags: a Unicode table
  byteorder::appendLe32(b, 3);   // glyphs
  byteorder::appendLe32(b, 16);  // bytes a glyph
  byteorder::appendLe32(b, 16);  // height
  byteorder::appendLe32(b, 8);   // width
  for (int g = 0; g < 3; ++g) b.insert(b.end(), 16, uint8_t(0x11 * (g + 1)));
  const Bytes table = {'A', 0xFF, 0xE2, 0x96, 0xB6, 0xFE, 'x', 'y', 0xFF, 0xD0, 0x91, 0xFF};
  b.insert(b.end(), table.begin(), table.end());
  return b;
}

// A PSF1 font of 256 glyphs, 8 x 8: glyph 5 (rows 0x44) is "A" and U+0411, the rest unmapped.
Bytes psf1Font() {
  Bytes b{0x36, 0x04, 0x02, 8};
  for (int g = 0; g < 256; ++g) b.insert(b.end(), 8, uint8_t(g == 5 ? 0x44 : 0));
  for (int g = 0; g < 256; ++g) {
    if (g == 5) {
      byteorder::appendLe16(b, 0x0041);
      byteorder::appendLe16(b, 0x0411);
    }
    byteorder::appendLe16(b, 0xFFFF);
  }
  return b;
}

struct Result {
  int exitCode = -1;
  std::string table, err;
};

using support::readText;

class Fontgen : public testing::Test {
 protected:
  fs::path dir = headless::scratch("fontgen");
  void TearDown() override { fs::remove_all(dir); }

  std::string gzipped(const std::string& name, const Bytes& data) {
    const std::string path = (dir / name).string();
    gzFile f = gzopen(path.c_str(), "wb");
    gzwrite(f, data.data(), unsigned(data.size()));
    gzclose(f);
    return path;
  }

  Result run(const std::string& font16, const std::string& font8) {
    const fs::path out = dir / "glyphs.cpp";
    fs::remove(out);
    const std::string command = std::string("'") + BORVIK_FONTGEN + "' '" + out.string() + "' --16 '" + font16 +
                                "' --8 '" + font8 + "' 2>'" + (dir / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out), readText(dir / "err.txt")};
  }
};

// The line of a table for one CP866 code, "{rows},  // CC U+XXXX source".
std::string entry(const std::string& table, const char* name, const char* code) {
  const size_t start = table.find(name);
  const size_t at = table.find(std::string("  // ") + code + " ", start);
  if (start == std::string::npos || at == std::string::npos) return "";
  const size_t begin = table.rfind('{', at);
  return table.substr(begin, table.find('\n', at) - begin);
}

TEST_F(Fontgen, MapsCp866ThroughTheUnicodeTablesOfPsf1AndPsf2) {
  const Result r = run(gzipped("a.psf.gz", psf2Font()), gzipped("b.psf.gz", psf1Font()));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string rows11 = "{0x11,0x11,0x11,0x11,0x11,0x11,0x11,0x11,0x11,0x11,0x11,0x11,0x11,0x11,0x11,0x11}";
  const std::string rows33 = "{0x33,0x33,0x33,0x33,0x33,0x33,0x33,0x33,0x33,0x33,0x33,0x33,0x33,0x33,0x33,0x33}";
  const std::string rows44 = "{0x44,0x44,0x44,0x44,0x44,0x44,0x44,0x44}";
  EXPECT_EQ(entry(r.table, "kGlyphs8x16", "41").rfind(rows11, 0), 0u) << r.table;
  EXPECT_EQ(entry(r.table, "kGlyphs8x16", "81").rfind(rows33, 0), 0u);  // CP866 81h is U+0411
  // CP866 10h is U+25BA; the font has its common stand-in U+25B6.
  EXPECT_NE(entry(r.table, "kGlyphs8x16", "10").find("0x22,0x22"), std::string::npos);
  EXPECT_NE(entry(r.table, "kGlyphs8x16", "10").find("as U+25B6"), std::string::npos);
  EXPECT_EQ(entry(r.table, "kGlyphs8x8", "41").rfind(rows44, 0), 0u);
  EXPECT_EQ(entry(r.table, "kGlyphs8x8", "81").rfind(rows44, 0), 0u);
  // The sequence "xy" is not the letter x.
  EXPECT_NE(r.err.find("no 8x16 glyph for CP866 78"), std::string::npos);
  // Everything the fonts lack is listed, what they have is not.
  EXPECT_NE(r.err.find("no 8x16 glyph for CP866 42"), std::string::npos);
  EXPECT_EQ(r.err.find("no 8x16 glyph for CP866 41"), std::string::npos);
  EXPECT_EQ(r.err.find("no 8x8 glyph for CP866 81"), std::string::npos);
}

TEST_F(Fontgen, RefusesWhatIsNotAnEightPixelPsfFontInOneLine) {
  Bytes wide = psf2Font();
  wide[28] = 9;  // width 9
  Bytes truncated = psf1Font();
  truncated.resize(100);
  Bytes badTable = psf2Font();
  badTable[badTable.size() - 2] = 'A';  // U+0411's lead byte without its continuation
  const struct {
    const char* name;
    Bytes font;
    const char* message;
  } kCases[] = {
      {"wide", wide, "not 8 pixels wide"},
      {"truncated", truncated, "truncated"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a PSF font"},
      {"bad table", badTable, "malformed Unicode table"},
  };
  const std::string good8 = gzipped("b.psf.gz", psf1Font());
  for (const auto& c : kCases) {
    const Result r = run(gzipped("bad.psf.gz", c.font), good8);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_EQ(r.table, "") << c.name << ": no table is left behind";
  }
}

}  // namespace
