// SPDX-License-Identifier: GPL-2.0-or-later
// Writing PNG files through libpng, into memory and then into the file; the image data by libpng's zlib or by the caller's deflater.
#include "hosts/headless/png_write.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_io.h"

namespace pngwrite {

namespace {

struct Sink {
  std::vector<uint8_t> bytes;
  std::string message;
};

void append(png_structp png, png_bytep data, png_size_t count) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + count);
}

void flushNothing(png_structp) {}

void keepError(png_structp png, png_const_charp message) {
  static_cast<Sink*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void dropWarning(png_structp, png_const_charp) {}

int colourType(Pixels kind) {
  switch (kind) {
    case Pixels::Palette: return PNG_COLOR_TYPE_PALETTE;
    case Pixels::Rgb: return PNG_COLOR_TYPE_RGB;
    case Pixels::Rgba: return PNG_COLOR_TYPE_RGB_ALPHA;
  }
  return PNG_COLOR_TYPE_RGB;
}

int bytesPerPixel(Pixels kind) { return kind == Pixels::Palette ? 1 : kind == Pixels::Rgb ? 3 : 4; }

// The image data by the picture's deflater: each row after filter type 0 (none),
// deflated in one piece; empty when the deflater fails.
std::vector<uint8_t> deflatedRows(const Picture& p) {
  const size_t rowBytes = size_t(p.width) * size_t(bytesPerPixel(p.kind));
  const size_t size = (rowBytes + 1) * size_t(p.height);
  const std::unique_ptr<uint8_t[]> rows(new uint8_t[size]);  // every byte written below
  uint8_t* at = rows.get();
  for (int y = 0; y < p.height; ++y) {
    *at++ = PNG_FILTER_VALUE_NONE;
    std::memcpy(at, p.pixels + size_t(y) * p.rowBytes, rowBytes);
    at += rowBytes;
  }
  return p.deflater(rows.get(), size);
}

// --- libpng's image data of a picture of three or four bytes a pixel, made faster ---------
//
// libpng's own writing tries every filter on every row of such a picture, one
// byte at a time, and keeps the one whose bytes, taken as signed, have the
// least sum of magnitudes (the first of none, sub, up, average and Paeth on a
// tie); the row above the first is zeros. Here the five sums are taken side by
// side, eight bytes at a time, and the rows so filtered go to zlib as libpng
// gives them (one deflate call a row, then the finish, at libpng's settings),
// so that the file is libpng's byte for byte (the PNG writer's tests hold the
// two together). Pictures too small or too narrow for that, whose zlib window
// libpng narrows, keep libpng's own writing.

// Eight bytes at a time in 16-bit lanes, with no selects the processor may lack (only
// masks), which every compiler target makes vector code of.
typedef int16_t I16x8 __attribute__((vector_size(16)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint8_t U8x8 __attribute__((vector_size(8)));

constexpr size_t kLibpngIdatBytes = 8192;            // its zlib output buffer: one IDAT chunk each time it fills
constexpr size_t kLibpngNarrowsWindowBytes = 16384;  // image data this size or smaller gets a smaller zlib window

enum Filter : uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kFilters };

I16x8 load(const uint8_t* p) {
  U8x8 v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, I16x8);
}

I16x8 minOf(I16x8 x, I16x8 y) {
  const I16x8 d = x - y;
  return y + (d & (d >> 15));
}
I16x8 absOf(I16x8 x) { return (x ^ (x >> 15)) - (x >> 15); }
// m ? x : y, with m all ones or all zeros in each lane.
I16x8 select(I16x8 m, I16x8 x, I16x8 y) { return (x & m) | (y & ~m); }

// The five filtered forms of eight bytes x, from a (left), b (above) and c
// (above left): the filtered byte in each lane's low 8 bits.
[[gnu::always_inline]] inline void filtered(I16x8 x, I16x8 a, I16x8 b, I16x8 c, I16x8 (&out)[kFilters]) {
  const I16x8 p = b - c, q = a - c;
  const I16x8 pa = absOf(p), pb = absOf(q), pc = absOf(p + q);
  const I16x8 paeth = select((pa <= pb) & (pa <= pc), a, select(pb <= pc, b, c));
  out[kNone] = x;
  out[kSub] = (x - a) & 0xFF;
  out[kUp] = (x - b) & 0xFF;
  out[kAverage] = (x - ((a + b) >> 1)) & 0xFF;
  out[kPaeth] = (x - paeth) & 0xFF;
}

// The same of one byte.
void filtered(int x, int a, int b, int c, uint8_t (&out)[kFilters]) {
  const int p = b - c, q = a - c;
  const int pa = p < 0 ? -p : p, pb = q < 0 ? -q : q, pc = p + q < 0 ? -(p + q) : p + q;
  const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  out[kNone] = uint8_t(x);
  out[kSub] = uint8_t(x - a);
  out[kUp] = uint8_t(x - b);
  out[kAverage] = uint8_t(x - ((a + b) >> 1));
  out[kPaeth] = uint8_t(x - paeth);
}

// A filtered byte's magnitude taken as signed: v below 128, else 256 - v.
unsigned magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

// The filter libpng chooses for a row; cur[-bpp..-1] and prev[-bpp..-1] are zeros.
Filter chosenFilter(const uint8_t* cur, const uint8_t* prev, size_t rowBytes, size_t bpp) {
  uint64_t sums[kFilters] = {};
  size_t i = 0;
  // The magnitudes summed in 16-bit lanes, taken out before they could
  // overflow (128 a byte at most, 256 steps).
  while (i + 8 <= rowBytes) {
    U16x8 lanes[kFilters] = {};
    for (int steps = 0; steps < 256 && i + 8 <= rowBytes; ++steps, i += 8) {
      I16x8 f[kFilters];
      filtered(load(cur + i), load(cur + i - bpp), load(prev + i), load(prev + i - bpp), f);
#pragma GCC unroll 5
      for (int k = 0; k < kFilters; ++k) lanes[k] += U16x8(minOf(f[k], 256 - f[k]));
    }
    for (int k = 0; k < kFilters; ++k)
      for (int lane = 0; lane < 8; ++lane) sums[k] += lanes[k][lane];
  }
  for (; i < rowBytes; ++i) {
    uint8_t f[kFilters];
    filtered(cur[i], cur[i - bpp], prev[i], prev[i - bpp], f);
    for (int k = 0; k < kFilters; ++k) sums[k] += magnitude(f[k]);
  }
  Filter best = kNone;
  for (int k = kSub; k < kFilters; ++k)
    if (sums[k] < sums[best]) best = Filter(k);
  return best;
}

// The row filtered so into out (rowBytes bytes).
void filterRow(Filter filter, const uint8_t* cur, const uint8_t* prev, size_t rowBytes, size_t bpp, uint8_t* out) {
  size_t i = 0;
  for (; i + 8 <= rowBytes; i += 8) {
    I16x8 f[kFilters];
    filtered(load(cur + i), load(cur + i - bpp), load(prev + i), load(prev + i - bpp), f);
    const U8x8 bytes = __builtin_convertvector(f[filter], U8x8);
    std::memcpy(out + i, &bytes, 8);
  }
  for (; i < rowBytes; ++i) {
    uint8_t f[kFilters];
    filtered(cur[i], cur[i - bpp], prev[i], prev[i - bpp], f);
    out[i] = f[filter];
  }
}

bool libpngFiltersIt(const Picture& p) {
  const size_t imageBytes = (size_t(p.width) * size_t(bytesPerPixel(p.kind)) + 1) * size_t(p.height);
  return p.kind != Pixels::Palette && !p.deflater && p.width > 1 && p.height > 1 &&
         imageBytes > kLibpngNarrowsWindowBytes;
}

// The image data as libpng's own writing deflates it, in its IDAT chunks' pieces; empty when zlib fails.
std::vector<std::vector<uint8_t>> libpngImageData(const Picture& p) {
  const size_t bpp = size_t(bytesPerPixel(p.kind)), rowBytes = size_t(p.width) * bpp;
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK) return {};
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<uint8_t> out(kLibpngIdatBytes);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  // Each row's bytes after 16 of padding (zeros to its left), the row above beside it.
  std::vector<uint8_t> padded[2] = {std::vector<uint8_t>(16 + rowBytes), std::vector<uint8_t>(16 + rowBytes)};
  std::vector<uint8_t> filteredRow(rowBytes + 1);
  bool ok = true;
  const auto deflateSome = [&](const uint8_t* data, size_t bytes, int flush) {
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(bytes);
    for (;;) {
      const int ret = deflate(&z, flush);
      if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) return false;
      if (z.avail_out == 0) {
        chunks.push_back(out);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        continue;
      }
      if (flush == Z_FINISH ? ret == Z_STREAM_END : z.avail_in == 0) return true;
    }
  };
  bool zerosFiltered = false;  // whether filteredRow holds zeros after its filter byte
  for (int y = 0; ok && y < p.height; ++y) {
    uint8_t* cur = padded[y & 1].data() + 16;
    const uint8_t* prev = padded[(y + 1) & 1].data() + 16;
    if (p.makeRow)
      p.makeRow(y, cur, p.rowContext);
    else
      std::memcpy(cur, p.pixels + size_t(y) * p.rowBytes, rowBytes);
    if (std::memcmp(cur, prev, rowBytes) == 0) {
      // The row above again (most rows of a text screen): up makes it zeros,
      // the least sum, and is chosen unless none ties it, which only a row
      // of zeros does (sub too, but after none). Either way the bytes are zeros.
      const bool allZeros = cur[0] == 0 && std::memcmp(cur, cur + 1, rowBytes - 1) == 0;
      filteredRow[0] = allZeros ? kNone : kUp;
      if (!zerosFiltered) std::memset(filteredRow.data() + 1, 0, rowBytes);
      zerosFiltered = true;
    } else {
      const Filter filter = chosenFilter(cur, prev, rowBytes, bpp);
      filteredRow[0] = filter;
      filterRow(filter, cur, prev, rowBytes, bpp, filteredRow.data() + 1);
      zerosFiltered = false;
    }
    ok = deflateSome(filteredRow.data(), filteredRow.size(), Z_NO_FLUSH);
  }
  ok = ok && deflateSome(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  if (!ok) return {};
  if (const size_t last = kLibpngIdatBytes - z.avail_out; last > 0)
    chunks.emplace_back(out.begin(), out.begin() + long(last));
  return chunks;
}

// The encoding itself, apart from the objects that must outlive a longjmp. With
// the picture's deflater, its image data (deflated beforehand) goes into one
// IDAT chunk, then the IEND chunk, both framed by libpng, which adds their CRCs.
// Image data made beforehand as libpng's own goes in libpng's chunks the same way.
bool encodeInto(png_structp png, png_infop info, const Picture& p, const std::vector<uint8_t>& deflated,
                const std::vector<std::vector<uint8_t>>& libpngs) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8, colourType(p.kind), PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (p.kind == Pixels::Palette) {
    png_color colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {p.palette[i * 3], p.palette[i * 3 + 1], p.palette[i * 3 + 2]};
    png_set_PLTE(png, info, colours, 256);
    if (p.zeroTransparent) {
      png_byte alpha[1] = {0};
      png_set_tRNS(png, info, alpha, 1, nullptr);
    }
  }
  if (p.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  static const png_byte kIdat[5] = "IDAT", kIend[5] = "IEND";
  if (p.deflater) {
    png_write_chunk(png, kIdat, deflated.data(), deflated.size());
    png_write_chunk(png, kIend, nullptr, 0);
    return true;
  }
  if (!libpngs.empty()) {
    for (const std::vector<uint8_t>& chunk : libpngs) png_write_chunk(png, kIdat, chunk.data(), chunk.size());
    png_write_chunk(png, kIend, nullptr, 0);
    return true;
  }
  for (int y = 0; y < p.height; ++y) png_write_row(png, p.pixels + size_t(y) * p.rowBytes);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> encode(const Picture& given, std::string* error) {
  // Rows made on demand are all made here for the ways that take the pixels whole.
  std::vector<uint8_t> madeRows;
  Picture picture = given;
  if (given.makeRow && !libpngFiltersIt(given)) {
    picture.rowBytes = size_t(given.width) * size_t(bytesPerPixel(given.kind));
    madeRows.resize(picture.rowBytes * size_t(std::max(given.height, 0)));
    for (int y = 0; y < given.height; ++y)
      given.makeRow(y, madeRows.data() + size_t(y) * picture.rowBytes, given.rowContext);
    picture.pixels = madeRows.data();
    picture.makeRow = nullptr;
  }
  Sink sink;
  // A picture of no rows or columns is libpng's to refuse (in its IHDR).
  const bool deflating = picture.deflater && picture.width > 0 && picture.height > 0;
  const std::vector<uint8_t> deflated = deflating ? deflatedRows(picture) : std::vector<uint8_t>();
  if (deflating && deflated.empty()) {
    if (error) *error = "the image data cannot be deflated";
    return {};
  }
  const std::vector<std::vector<uint8_t>> libpngs = libpngFiltersIt(picture) ? libpngImageData(picture)
                                                                             : std::vector<std::vector<uint8_t>>();
  if (libpngFiltersIt(picture) && libpngs.empty()) {
    if (error) *error = "the image data cannot be deflated";
    return {};
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, keepError, dropWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png && info) {
    png_set_write_fn(png, &sink, append, flushNothing);
    ok = encodeInto(png, info, picture, deflated, libpngs);
  } else {
    sink.message = "out of memory";
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (!ok) {
    if (error) *error = sink.message;
    sink.bytes.clear();
  }
  return sink.bytes;
}

bool writeFile(const std::string& path, const Picture& picture, std::string* error) {
  const std::vector<uint8_t> bytes = encode(picture, error);
  if (bytes.empty()) return false;
  std::string why;
  if (!platform::fileio::writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                   why)) {
    if (error) *error = why;
    return false;
  }
  return true;
}

}  // namespace pngwrite
