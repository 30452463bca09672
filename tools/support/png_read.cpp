// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the 8-bit palette PNGs the headless host writes, through libpng.
#include "tools/support/png_read.h"

#include <png.h>

#include <cstdio>

namespace support {

IndexedPng readIndexedPng(const std::filesystem::path& path) {
  IndexedPng image;
  FILE* file = std::fopen(path.string().c_str(), "rb");
  if (!file) return image;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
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
  std::fclose(file);
  return image;
}

}  // namespace support
