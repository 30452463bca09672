// SPDX-License-Identifier: GPL-2.0-or-later
// borvik2-icons: draws the program's icons, square PNGs of each size, from the hero of a generated asset set.
//
//   borvik2-icons DATA_DIR OUT_DIR SIZE...
//
// The hero's first frame (walking right) is cut to the box of its visible
// pixels and scaled with nearest-neighbour onto a transparent square:
// a whole number of icon pixels for each sprite pixel where the square has
// room for that, an even thinning of rows and columns where it has not.
// Colours come from the set's one colour table, read from the first room's
// picture. Each icon lands in OUT_DIR/<N>x<N>/apps/borvik2.png.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/assetkit/files.h"
#include "tools/assetkit/image.h"
#include "tools/assetkit/picture_file.h"
#include "tools/assetkit/png_io.h"
#include "tools/assetkit/sprite_file.h"

namespace icons {
namespace {

constexpr const char* kHeroFile = "kel15.kel";
constexpr const char* kPaletteFile = "kel13.kel";
constexpr int kLargestSize = 1024;

struct Box {
  int left, top, width, height;
};

// The smallest box that holds every non-transparent pixel of the frame.
Box visibleBox(const assetkit::IndexedImage& frame) {
  int left = frame.width, top = frame.height, right = -1, bottom = -1;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if (frame.at(x, y) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) assetkit::fail(kHeroFile, "the hero's first frame shows nothing");
  return {left, top, right - left + 1, bottom - top + 1};
}

// The box scaled to fit a size x size square, centred, index 0 around it.
assetkit::IndexedImage drawIcon(const assetkit::IndexedImage& frame, const Box& box, int size) {
  const int longest = std::max(box.width, box.height);
  // Whole-number magnification when the square holds the box at least once;
  // otherwise the box shrinks to the square's size.
  const int scale = size / longest;
  const int numerator = scale >= 1 ? scale * longest : size;
  const int outWidth = box.width * numerator / longest;
  const int outHeight = box.height * numerator / longest;
  assetkit::IndexedImage icon = assetkit::blankImage(size, size);
  // An odd spare pixel goes above and to the left: the hero stands on the bottom edge.
  const int x0 = (size - outWidth + 1) / 2, y0 = (size - outHeight + 1) / 2;
  for (int y = 0; y < outHeight; ++y) {
    const int sy = box.top + y * longest / numerator;
    for (int x = 0; x < outWidth; ++x) {
      const int sx = box.left + x * longest / numerator;
      icon.pixels[size_t(y0 + y) * size_t(size) + size_t(x0 + x)] = frame.at(sx, sy);
    }
  }
  return icon;
}

int sizeArgument(const char* text) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < 1 || v > kLargestSize) {
    std::fprintf(stderr, "borvik2-icons: a size is a number from 1 to %d, not '%s'\n", kLargestSize, text);
    std::exit(2);
  }
  return int(v);
}

int run(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: borvik2-icons DATA_DIR OUT_DIR SIZE...\n", stderr);
    return 2;
  }
  const std::filesystem::path data = argv[1], out = argv[2];
  const auto heroPath = (data / kHeroFile).string();
  const auto palettePath = (data / kPaletteFile).string();
  const std::vector<assetkit::IndexedImage> hero = assetkit::sprites::decode(assetkit::readFile(heroPath), heroPath);
  if (hero.empty()) assetkit::fail(heroPath, "holds no frame");
  const assetkit::Rgb8 colours = assetkit::widenDac(
      assetkit::picture::decode(assetkit::readFile(palettePath), palettePath).palette);
  const Box box = visibleBox(hero.front());

  for (int n = 3; n < argc; ++n) {
    const int size = sizeArgument(argv[n]);
    const std::string square = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path folder = out / square / "apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) assetkit::fail(folder.string(), "cannot create the folder: " + error.message());
    assetkit::writeFileAtomically((folder / "borvik2.png").string(),
                                  assetkit::png::encodePalette(drawIcon(hero.front(), box, size), colours, true));
  }
  return 0;
}

}  // namespace
}  // namespace icons

int main(int argc, char** argv) {
  return assetkit::runReportingFailure("borvik2-icons", [&] { return icons::run(argc, argv); });
}
