// SPDX-License-Identifier: GPL-2.0-or-later
// The PNG writer: its default image data is zlib's own default stream (the headless outputs' bytes), and pictures written through a caller's deflater read back in ImageMagick as the default's do.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "headless_run.h"
#include "hosts/headless/png_write.h"
#include "tools/support/spawn.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Chunk {
  std::string type;
  Bytes data;
};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The file's chunks after the signature, each with its CRC checked against zlib's crc32.
std::vector<Chunk> chunksOf(const Bytes& file) {
  std::vector<Chunk> chunks;
  static const uint8_t kSignature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
  EXPECT_TRUE(file.size() >= 8 && std::equal(kSignature, kSignature + 8, file.begin()));
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = be32(&file[at]);
    if (at + 12 + length > file.size()) {
      ADD_FAILURE() << "a chunk runs past the file's end";
      break;
    }
    Chunk c{std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
            Bytes(file.begin() + long(at) + 8, file.begin() + long(at) + 8 + long(length))};
    const uint32_t crc = uint32_t(crc32(0, &file[at + 4], length + 4));
    EXPECT_EQ(be32(&file[at + 8 + length]), crc) << c.type;
    chunks.push_back(std::move(c));
    at += 12 + length;
  }
  return chunks;
}

Bytes imageData(const std::vector<Chunk>& chunks) {
  Bytes data;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") data.insert(data.end(), c.data.begin(), c.data.end());
  return data;
}

// Rows each after filter type 0, as PNG's image data holds them before deflating.
Bytes unfilteredRows(const pngwrite::Picture& p, int bytesPerPixel) {
  Bytes rows;
  for (int y = 0; y < p.height; ++y) {
    rows.push_back(0);
    const uint8_t* row = p.pixels + size_t(y) * p.rowBytes;
    rows.insert(rows.end(), row, row + size_t(p.width) * size_t(bytesPerPixel));
  }
  return rows;
}

Bytes zlibStream(const Bytes& data, int level) {
  uLongf size = compressBound(uLong(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), level), Z_OK);
  out.resize(size);
  return out;
}

// A deflater of the tests' own: zlib at its fastest level, a stream other than the default's.
Bytes zlibFastest(const uint8_t* data, size_t size) { return zlibStream(Bytes(data, data + size), 1); }
Bytes refusing(const uint8_t*, size_t) { return {}; }

// A picture with every index and runs of repeats, so that deflating it has something to find.
struct Fixture {
  Bytes pixels;
  Bytes palette;
  pngwrite::Picture picture;
};

Fixture fixture(pngwrite::Pixels kind, int width, int height, bool zeroTransparent = false) {
  Fixture f;
  const int bpp = kind == pngwrite::Pixels::Palette ? 1 : kind == pngwrite::Pixels::Rgb ? 3 : 4;
  f.pixels.resize(size_t(width) * size_t(height) * size_t(bpp));
  uint32_t r = 7;
  for (size_t i = 0; i < f.pixels.size(); ++i) {
    if (i % 5 == 0) r = r * 1103515245 + 12345;
    f.pixels[i] = uint8_t((r >> 16) + (i / 97));
  }
  f.palette.resize(768);
  for (int i = 0; i < 768; ++i) f.palette[size_t(i)] = uint8_t(i * 37 + 11);
  f.picture = {width,           height, kind,   f.pixels.data(), size_t(width) * size_t(bpp), f.palette.data(),
               zeroTransparent, false,  nullptr};
  return f;
}

// The picture as ImageMagick reads the file: 8-bit RGBA, row after row.
Bytes imageMagickRgba(const Bytes& file) {
  const std::string path = (headless::scratch("png-write") / "written.png").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_TRUE(f && std::fwrite(file.data(), 1, file.size(), f) == file.size());
  if (f) std::fclose(f);
  int exitCode = 0;
  const std::string out = support::shellOutput("convert '" + path + "' -depth 8 rgba:- 2>/dev/null", &exitCode);
  std::remove(path.c_str());
  EXPECT_EQ(exitCode, 0);
  return Bytes(out.begin(), out.end());
}

// What the picture's pixels are, worked out from its indices and palette.
Bytes expectedRgba(const pngwrite::Picture& p) {
  Bytes rgba;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* px = p.pixels + size_t(y) * p.rowBytes;
      switch (p.kind) {
        case pngwrite::Pixels::Palette: {
          const uint8_t i = px[x];
          rgba.insert(rgba.end(), {p.palette[i * 3], p.palette[i * 3 + 1], p.palette[i * 3 + 2],
                                   uint8_t(p.zeroTransparent && i == 0 ? 0 : 255)});
          break;
        }
        case pngwrite::Pixels::Rgb: rgba.insert(rgba.end(), {px[x * 3], px[x * 3 + 1], px[x * 3 + 2], 255}); break;
        case pngwrite::Pixels::Rgba:
          rgba.insert(rgba.end(), {px[x * 4], px[x * 4 + 1], px[x * 4 + 2], px[x * 4 + 3]});
          break;
      }
    }
  return rgba;
}

// The headless outputs' and screenshots' files must stay byte for byte what they
// were: a palette picture's image data is zlib's default stream of its rows, unfiltered.
TEST(PngWrite, DefaultImageDataIsZlibsDefaultStreamOfTheUnfilteredRows) {
  Fixture f = fixture(pngwrite::Pixels::Palette, 320, 200);
  const std::vector<Chunk> chunks = chunksOf(pngwrite::encode(f.picture));
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks[1].type, "PLTE");
  EXPECT_EQ(chunks.back().type, "IEND");
  EXPECT_TRUE(imageData(chunks) == zlibStream(unfilteredRows(f.picture, 1), Z_DEFAULT_COMPRESSION));
}

struct DeflaterCase {
  const char* name;
  pngwrite::Pixels kind;
  int width, height;
  bool zeroTransparent;
  int bytesPerPixel;
};

void PrintTo(const DeflaterCase& c, std::ostream* os) { *os << c.name << " " << c.width << " x " << c.height; }

class PngWriteDeflater : public testing::TestWithParam<DeflaterCase> {};

TEST_P(PngWriteDeflater, OneIdatOfTheDeflatersStreamThatReadsBackAsTheDefaultsPicture) {
  const DeflaterCase& c = GetParam();
  Fixture f = fixture(c.kind, c.width, c.height, c.zeroTransparent);
  const Bytes byDefault = pngwrite::encode(f.picture);
  f.picture.deflater = zlibFastest;
  std::string error;
  const Bytes deflated = pngwrite::encode(f.picture, &error);
  ASSERT_FALSE(deflated.empty()) << error;

  const std::vector<Chunk> chunks = chunksOf(deflated);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  EXPECT_TRUE(chunks.back().data.empty());
  int idats = 0;
  for (const Chunk& ch : chunks) idats += ch.type == "IDAT";
  EXPECT_EQ(idats, 1);
  EXPECT_EQ(chunks[chunks.size() - 2].type, "IDAT");
  EXPECT_TRUE(imageData(chunks) == zlibStream(unfilteredRows(f.picture, c.bytesPerPixel), 1));
  // The chunks before the image data are the default's.
  const std::vector<Chunk> defaultChunks = chunksOf(byDefault);
  for (size_t i = 0; i + 2 < chunks.size(); ++i) {
    ASSERT_LT(i, defaultChunks.size());
    EXPECT_EQ(chunks[i].type, defaultChunks[i].type);
    EXPECT_TRUE(chunks[i].data == defaultChunks[i].data) << chunks[i].type;
  }

  const Bytes want = expectedRgba(f.picture);
  EXPECT_TRUE(imageMagickRgba(deflated) == want);
  EXPECT_TRUE(imageMagickRgba(byDefault) == want);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngWriteDeflater,
                         testing::Values(DeflaterCase{"palette_screen", pngwrite::Pixels::Palette, 320, 200, false, 1},
                                         DeflaterCase{"palette_transparent_odd", pngwrite::Pixels::Palette, 7, 3, true,
                                                      1},
                                         DeflaterCase{"rgb", pngwrite::Pixels::Rgb, 33, 9, false, 3},
                                         DeflaterCase{"rgba_one_pixel", pngwrite::Pixels::Rgba, 1, 1, false, 4}),
                         [](const testing::TestParamInfo<DeflaterCase>& info) { return std::string(info.param.name); });

// libpng's own writing of a picture at its defaults (a filter chosen for every
// row of an RGB or RGBA picture, zlib at its default level), row by row.
Bytes libpngsOwn(const pngwrite::Picture& p) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng failed";
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp s, png_bytep data, png_size_t n) {
        auto* bytes = static_cast<Bytes*>(png_get_io_ptr(s));
        bytes->insert(bytes->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8,
               p.kind == pngwrite::Pixels::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (p.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  for (int y = 0; y < p.height; ++y) png_write_row(png, p.pixels + size_t(y) * p.rowBytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The filter type of each row of a file's image data.
std::set<int> filtersOf(const Bytes& file, size_t rowBytes, int height) {
  const Bytes deflated = imageData(chunksOf(file));
  Bytes rows((rowBytes + 1) * size_t(height));
  uLongf size = uLongf(rows.size());
  EXPECT_EQ(uncompress(rows.data(), &size, deflated.data(), uLong(deflated.size())), Z_OK);
  std::set<int> filters;
  for (int y = 0; y < height; ++y) filters.insert(rows[size_t(y) * (rowBytes + 1)]);
  return filters;
}

// Pictures of the kinds the programs write: a text screen's cells, smooth
// shades, noise, and a mix of the three; and a text screen whose rows repeat as
// a real one's do (each band of 16 rows one row over again, every third band
// zeros to its alpha).
enum class Content { Text, Shades, Noise, Mixed, Banded };

Bytes drawn(Content content, int width, int height, int bpp) {
  Bytes px(size_t(width) * size_t(height) * size_t(bpp));
  uint32_t r = 12345;
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < bpp; ++k) {
        r = r * 1103515245 + 12345;
        const bool banded = content == Content::Banded;
        const int y = banded ? row - row % 16 : row;
        const bool glyph = ((x / 8) * 5 + (y / 16) * 3) % 7 < 3 && ((x * 7 + y * 3 + (x / 8)) % 11) < 5;
        const int shade = int(127.5 + 127.5 * std::sin(x * 0.031 + k) * std::cos(y * 0.017 - k)) + (x * y) % 3;
        const Content c = banded                      ? Content::Text
                          : content != Content::Mixed ? content
                          : x < width / 3             ? Content::Text
                          : x < 2 * width / 3         ? Content::Shades
                                                      : Content::Noise;
        uint8_t v = c == Content::Text     ? uint8_t(glyph ? 170 + 85 * (k == 2) : 0)
                    : c == Content::Shades ? uint8_t(shade)
                                           : uint8_t(r >> 24);
        if (k == 3 && c != Content::Noise) v = 255;
        if (banded && (row / 16) % 3 == 0) v = 0;
        px[(size_t(row) * size_t(width) + size_t(x)) * size_t(bpp) + size_t(k)] = v;
      }
  return px;
}

// The writer's RGB and RGBA files are libpng's own byte for byte (its filter
// choice taken here faster), for every filter the pictures lead libpng to, and
// for the pictures libpng writes otherwise (one column, one row, small ones).
TEST(PngWrite, RgbAndRgbaFilesAreLibpngsOwn) {
  struct Case {
    const char* name;
    pngwrite::Pixels kind;
    int width, height;
    Content content;
    bool srgb;
  };
  const Case cases[] = {
      {"text screen", pngwrite::Pixels::Rgba, 640, 400, Content::Text, true},
      {"text screen, rows repeated", pngwrite::Pixels::Rgba, 640, 400, Content::Banded, true},
      {"rows repeated, zero rows", pngwrite::Pixels::Rgb, 301, 100, Content::Banded, false},
      {"shades", pngwrite::Pixels::Rgb, 300, 200, Content::Shades, false},
      {"noise, odd width", pngwrite::Pixels::Rgba, 101, 57, Content::Noise, false},
      {"mixed", pngwrite::Pixels::Rgb, 257, 129, Content::Mixed, true},
      {"mixed, wide", pngwrite::Pixels::Rgba, 3001, 7, Content::Mixed, false},
      {"two columns", pngwrite::Pixels::Rgba, 2, 3000, Content::Shades, false},
      {"one column", pngwrite::Pixels::Rgba, 1, 5000, Content::Shades, false},
      {"one row", pngwrite::Pixels::Rgb, 7000, 1, Content::Mixed, false},
      {"small", pngwrite::Pixels::Rgb, 40, 30, Content::Mixed, false},
  };
  std::set<int> filtersSeen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int bpp = c.kind == pngwrite::Pixels::Rgb ? 3 : 4;
    const Bytes pixels = drawn(c.content, c.width, c.height, bpp);
    pngwrite::Picture picture{c.width, c.height, c.kind, pixels.data(), size_t(c.width) * size_t(bpp)};
    picture.srgb = c.srgb;
    const Bytes want = libpngsOwn(picture);
    EXPECT_TRUE(pngwrite::encode(picture) == want);
    // The same picture with its rows made as the encoder asks for them.
    pngwrite::Picture byRows = picture;
    byRows.pixels = nullptr;
    byRows.rowContext = &picture;
    byRows.makeRow = [](int y, uint8_t* row, const void* context) {
      const auto& p = *static_cast<const pngwrite::Picture*>(context);
      std::memcpy(row, p.pixels + size_t(y) * p.rowBytes, p.rowBytes);
    };
    EXPECT_TRUE(pngwrite::encode(byRows) == want) << "rows made on demand";
    const std::set<int> filters = filtersOf(want, size_t(c.width) * size_t(bpp), c.height);
    filtersSeen.insert(filters.begin(), filters.end());
  }
  EXPECT_EQ(filtersSeen, (std::set<int>{0, 1, 2, 3, 4})) << "the pictures lead libpng to every filter";
}

TEST(PngWrite, ADeflaterThatFailsOrAnEmptyPictureIsAFailureWithItsReason) {
  Fixture f = fixture(pngwrite::Pixels::Palette, 4, 4);
  f.picture.deflater = refusing;
  std::string error;
  EXPECT_TRUE(pngwrite::encode(f.picture, &error).empty());
  EXPECT_EQ(error, "the image data cannot be deflated");

  f.picture.deflater = zlibFastest;
  f.picture.width = 0;
  error.clear();
  EXPECT_TRUE(pngwrite::encode(f.picture, &error).empty());
  EXPECT_FALSE(error.empty());  // libpng's own reason
}

}  // namespace
