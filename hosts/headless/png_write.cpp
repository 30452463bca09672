// SPDX-License-Identifier: GPL-2.0-or-later
// Writing PNG files through libpng, into memory and then into the file.
#include "hosts/headless/png_write.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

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

// The encoding itself, apart from the objects that must outlive a longjmp.
bool encodeInto(png_structp png, png_infop info, const Picture& p) {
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
  for (int y = 0; y < p.height; ++y) png_write_row(png, p.pixels + size_t(y) * p.rowBytes);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> encode(const Picture& picture, std::string* error) {
  Sink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, keepError, dropWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png && info) {
    png_set_write_fn(png, &sink, append, flushNothing);
    ok = encodeInto(png, info, picture);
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
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    if (error) *error = "cannot be opened";
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    if (error) *error = "cannot be written whole";
    return false;
  }
  return true;
}

}  // namespace pngwrite
