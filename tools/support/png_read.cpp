// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the 8-bit palette PNGs the headless host writes, through libpng.
#include "tools/support/png_read.h"

#include <png.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace support {

namespace {

// libpng's reads, from the file's bytes read whole; a read past their end is an error.
void readFromBytes(png_structp png, png_bytep to, png_size_t count) {
  auto& rest = *static_cast<std::string_view*>(png_get_io_ptr(png));
  if (count > rest.size()) png_error(png, "the file ends early");
  std::memcpy(to, rest.data(), count);
  rest.remove_prefix(count);
}

}  // namespace

IndexedPng readIndexedPng(const std::filesystem::path& path) {
  IndexedPng image;
  // Through the bounded reader: a FIFO or a device is refused at once.
  std::string bytes, why;
  if (!platform::fileio::readFile(path.string(), platform::fileio::kDataFileMaxBytes, bytes, why)) return image;
  std::string_view rest = bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &rest, readFromBytes);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
      image.width = int(png_get_image_width(png, info));
      image.height = int(png_get_image_height(png, info));
      png_bytepp rows = png_get_rows(png, info);
      for (int y = 0; y < image.height; ++y) image.indices.insert(image.indices.end(), rows[y], rows[y] + image.width);
      png_colorp colours = nullptr;
      int count = 0;
      png_get_PLTE(png, info, &colours, &count);
      for (int n = 0; n < count; ++n)
        image.palette.insert(image.palette.end(), {colours[n].red, colours[n].green, colours[n].blue});
    }
  } else {
    image = {};
  }
  png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
  return image;
}

}  // namespace support
