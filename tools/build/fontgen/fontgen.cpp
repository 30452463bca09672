// SPDX-License-Identifier: GPL-2.0-or-later
// Build-time tool: reads console fonts (.psf.gz, PSF1 or PSF2) and writes the 8 x 16 and 8 x 8 CP866 glyph tables as C++.
//
// Usage: fontgen <out.cpp> --16 <font.psf.gz>... --8 <font.psf.gz>...
// Each CP866 character is looked up by its Unicode code point in the fonts'
// Unicode tables, in the order given; the first font that has it supplies the
// glyph. A character that no font has is listed on stderr and left blank.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace {

// CP866 as the PC's display shows it: 00h-1Fh and 7Fh are the IBM PC's
// graphic characters (the glyphs the VGA draws for those codes), 20h-7Eh
// ASCII, 80h-FFh the Cyrillic code page.
constexpr char32_t kCp866[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// Code points that fonts commonly carry in place of the table's own: the
// pointers of 10h and 11h are drawn as the triangles of the geometric shapes.
struct Alternate {
  char32_t codePoint, alternate;
};
constexpr Alternate kAlternates[] = {{0x25BA, 0x25B6}, {0x25C4, 0x25C0}};

struct Font {
  std::string path;
  int height = 0;
  int bytesPerGlyph = 0;
  std::vector<uint8_t> glyphs;
  std::map<char32_t, int> glyphOf;  // code point -> glyph index
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "fontgen: %s\n", message.c_str());
  std::exit(1);
}

std::vector<uint8_t> readGzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) fail("cannot open " + path);
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  int n;
  while ((n = gzread(file, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + n);
  const bool bad = n < 0;
  gzclose(file);
  if (bad) fail("cannot decompress " + path);
  return data;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) { return byteorder::le32(&d[at]); }

// One UTF-8 code point from the PSF2 table; returns false on malformed input.
bool nextUtf8(const std::vector<uint8_t>& d, size_t& at, char32_t& cp) {
  const uint8_t b = d[at];
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || at + extra >= d.size()) return false;
  cp = extra == 0 ? b : b & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if ((d[at + i] & 0xC0) != 0x80) return false;
    cp = cp << 6 | (d[at + i] & 0x3F);
  }
  at += extra + 1;
  return true;
}

Font loadFont(const std::string& path) {
  const std::vector<uint8_t> d = readGzip(path);
  Font font;
  font.path = path;
  uint32_t count = 0, headerBytes = 0;
  bool hasTable = false, psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    // PSF1: magic, mode (1: 512 glyphs, 2/4: Unicode table), height; width 8.
    count = (d[2] & 1) ? 512 : 256;
    hasTable = (d[2] & 6) != 0;
    font.height = font.bytesPerGlyph = d[3];
    headerBytes = 4;
  } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572) {
    // PSF2: magic, version, header size, flags (1: table), count, bytes a glyph, height, width.
    psf2 = true;
    headerBytes = le32(d, 8);
    hasTable = le32(d, 12) & 1;
    count = le32(d, 16);
    font.bytesPerGlyph = int(le32(d, 20));
    font.height = int(le32(d, 24));
    if (le32(d, 28) != 8) fail(path + ": glyphs are not 8 pixels wide");
  } else {
    fail(path + ": not a PSF font");
  }
  if (font.bytesPerGlyph != font.height) fail(path + ": glyphs are not 8 pixels wide");
  const size_t glyphBytes = size_t(count) * font.bytesPerGlyph;
  if (headerBytes + glyphBytes > d.size()) fail(path + ": truncated");
  if (!hasTable) fail(path + ": no Unicode table");
  font.glyphs.assign(d.begin() + headerBytes, d.begin() + headerBytes + glyphBytes);

  size_t at = headerBytes + glyphBytes;
  for (uint32_t glyph = 0; glyph < count && at < d.size(); ++glyph) {
    // Single code points map to this glyph; sequences (after the sequence
    // mark) are combinations and are skipped.
    bool inSequence = false;
    while (at < d.size()) {
      char32_t cp;
      if (psf2) {
        const uint8_t b = d[at];
        if (b == 0xFF) {
          ++at;
          break;
        }
        if (b == 0xFE) {
          inSequence = true;
          ++at;
          continue;
        }
        if (!nextUtf8(d, at, cp)) fail(path + ": malformed Unicode table");
      } else {
        if (at + 1 >= d.size()) fail(path + ": truncated Unicode table");
        cp = byteorder::le16(&d[at]);
        at += 2;
        if (cp == 0xFFFF) break;
        if (cp == 0xFFFE) {
          inSequence = true;
          continue;
        }
      }
      if (!inSequence) font.glyphOf.emplace(cp, int(glyph));
    }
  }
  return font;
}

std::string hex4(char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X", unsigned(cp));
  return buffer;
}

// Writes one 256-glyph table; returns the CP866 codes no font had.
std::vector<int> writeTable(FILE* out, const char* name, int height, const std::vector<Font>& fonts) {
  std::vector<int> missing;
  std::fprintf(out, "extern const uint8_t %s[256][%d] = {\n", name, height);
  for (int code = 0; code < 256; ++code) {
    const uint8_t* rows = nullptr;
    std::string from = "blank";
    if (code == 0) {
      from = "blank";  // NUL draws nothing
    } else {
      std::vector<char32_t> wanted{kCp866[code]};
      for (const Alternate& a : kAlternates)
        if (a.codePoint == kCp866[code]) wanted.push_back(a.alternate);
      for (char32_t cp : wanted) {
        for (const Font& f : fonts) {
          auto it = f.glyphOf.find(cp);
          if (it == f.glyphOf.end()) continue;
          rows = &f.glyphs[size_t(it->second) * f.bytesPerGlyph];
          from = f.path.substr(f.path.find_last_of('/') + 1);
          if (cp != kCp866[code]) from += " as U+" + hex4(cp);
          break;
        }
        if (rows) break;
      }
      if (!rows) missing.push_back(code);
    }
    std::fprintf(out, "    {");
    for (int r = 0; r < height; ++r) std::fprintf(out, "%s0x%02X", r ? "," : "", rows ? rows[r] : 0);
    std::fprintf(out, "},  // %02X U+%04X %s\n", code, unsigned(kCp866[code]), from.c_str());
  }
  std::fprintf(out, "};\n");
  return missing;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: fontgen <out.cpp> --16 <font>... --8 <font>...");
  std::vector<Font> fonts16, fonts8;
  std::vector<Font>* list = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--16")) {
      list = &fonts16;
      continue;
    }
    if (!std::strcmp(argv[i], "--8")) {
      list = &fonts8;
      continue;
    }
    if (!list) fail("a font before --16 or --8");
    list->push_back(loadFont(argv[i]));
    const int want = list == &fonts16 ? 16 : 8;
    if (list->back().height != want) fail(std::string(argv[i]) + ": wrong glyph height");
  }
  if (fonts16.empty() || fonts8.empty()) fail("need at least one font of each height");

  const std::string outPath = argv[1];
  const std::string tmpPath = outPath + ".tmp";
  FILE* out = std::fopen(tmpPath.c_str(), "w");
  if (!out) fail("cannot write " + tmpPath);
  std::fprintf(out,
               "// Generated by fontgen from the console fonts: the CP866 glyphs, 8 x 16 and 8 x 8.\n"
               "#include <cstdint>\n\nnamespace platform::font {\n\n");
  const auto missing16 = writeTable(out, "kGlyphs8x16", 16, fonts16);
  std::fprintf(out, "\n");
  const auto missing8 = writeTable(out, "kGlyphs8x8", 8, fonts8);
  std::fprintf(out, "\n}  // namespace platform::font\n");
  if (std::fclose(out) != 0 || std::rename(tmpPath.c_str(), outPath.c_str()) != 0) fail("cannot write " + outPath);
  for (int code : missing16) std::fprintf(stderr, "fontgen: no 8x16 glyph for CP866 %02X\n", code);
  for (int code : missing8) std::fprintf(stderr, "fontgen: no 8x8 glyph for CP866 %02X\n", code);
  return 0;
}
