// SPDX-License-Identifier: GPL-2.0-or-later
// Writing PNG files through libpng, into memory and then into the file; the image data by libpng's zlib or by the caller's deflater.
#include "hosts/headless/png_write.h"

#include <png.h>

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

// The encoding itself, apart from the objects that must outlive a longjmp. With
// the picture's deflater, its image data (deflated beforehand) goes into one
// IDAT chunk, then the IEND chunk, both framed by libpng, which adds their CRCs.
bool encodeInto(png_structp png, png_infop info, const Picture& p, const std::vector<uint8_t>& deflated) {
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
  if (p.deflater) {
    static const png_byte kIdat[5] = "IDAT", kIend[5] = "IEND";
    png_write_chunk(png, kIdat, deflated.data(), deflated.size());
    png_write_chunk(png, kIend, nullptr, 0);
    return true;
  }
  for (int y = 0; y < p.height; ++y) png_write_row(png, p.pixels + size_t(y) * p.rowBytes);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> encode(const Picture& picture, std::string* error) {
  Sink sink;
  // A picture of no rows or columns is libpng's to refuse (in its IHDR).
  const bool deflating = picture.deflater && picture.width > 0 && picture.height > 0;
  const std::vector<uint8_t> deflated = deflating ? deflatedRows(picture) : std::vector<uint8_t>();
  if (deflating && deflated.empty()) {
    if (error) *error = "the image data cannot be deflated";
    return {};
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, keepError, dropWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png && info) {
    png_set_write_fn(png, &sink, append, flushNothing);
    ok = encodeInto(png, info, picture, deflated);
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
