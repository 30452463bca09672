// SPDX-License-Identifier: GPL-2.0-or-later
// assetkit: makes the game's asset set, converts its picture, sprite and animation files to and from PNG, and reads FLIC files of other tools.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tools/assetkit/animation_convert.h"
#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/files.h"
#include "tools/assetkit/flic_file.h"
#include "tools/assetkit/game_readers.h"
#include "tools/assetkit/picture_file.h"
#include "tools/assetkit/png_io.h"
#include "tools/assetkit/sprite_file.h"
#include "tools/generators/art/asset_set.h"
#include "tools/generators/art/contact_sheet.h"
#include "tools/generators/art/palette.h"

namespace assetkit {
namespace {

// Turns the command line into one action on asset files: making the set, converting to or from
// PNG, or printing what a file holds. main hands the words to run, which picks a branch by
// command, subcommand and word count and calls its function. The converters work in memory and
// write last, except that animationDecode writes pictures as they come when the game's player is
// not used. A wrong command line ends the process in usage; a bad file raises a Failure, which
// gameVerdict and info turn into their own wording and which otherwise travels up to main.
constexpr const char* kUsage =
    "usage: assetkit COMMAND ...\n"
    "\n"
    "  generate DIR                          write the whole asset set into DIR\n"
    "  contact-sheet DIR OUT.png             render the set in DIR on one image\n"
    "  info FILE                             what a picture, sprite or FLIC file (FLI, FLC, Animator cel,\n"
    "                                        old Animator cel) holds, and whether the game plays it\n"
    "  picture decode IN OUT.png             a picture file to a palette PNG\n"
    "  picture encode IN.png OUT [--stride S]\n"
    "                                        a palette PNG to a picture file (stride: target row length)\n"
    "  sprites decode IN DIR [--palette PIC] one palette PNG a frame (frame01.png ...), index 0 transparent;\n"
    "                                        colours from the set's palette or from picture file PIC\n"
    "  sprites encode OUT IN1.png ...        palette PNGs (at most 16) to a sprite file, index 0 transparent\n"
    "  animation decode IN DIR               every picture of an animation (frame001.png ...): of a 320 x 200\n"
    "                                        FLI as the game's player shows it, N + 1 of them; of an FLC, a cel\n"
    "                                        or an FLI of another size (up to 1280 x 1024, 8 bits) one a frame\n"
    "  animation encode OUT --speed N IN1.png ...\n"
    "                                        320 x 200 palette PNGs to an FLI animation (speed in 1/70 s)\n"
    "  animation convert IN OUT [--speed N]  a 320 x 200 FLI or FLC to an FLI the game plays as its closing\n"
    "                                        animation (h1.rvd): colours cut to 6 bits, speed in 1/70 s from\n"
    "                                        the FLC's milliseconds, rounded, unless given\n";

// The player waits 65 fine-clock units of 256 timer clocks for each unit of speed.
constexpr double kPlayerMsPerSpeedUnit = 65.0 * 256.0 * 1000.0 / platform::kTimerInputClockHz;

// Leaves through exit with status 1, not through runReportingFailure. Callers rely on it not
// returning: the code after a call takes the arguments as good.
[[noreturn]] void usage(const std::string& what) {
  std::fprintf(stderr, "assetkit: %s\n%s", what.c_str(), kUsage);
  std::exit(1);
}

// Both limits are included. Text left over after the digits is refused, as in "12x", while strtol
// itself lets leading blanks and a plus sign pass.
int number(const std::string& option, const std::string& text, int low, int high) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test: strtol gives 0 for it with end on the terminator, so it would
  // pass as 0 wherever low is 0. A number too big for long comes back as the largest long and
  // fails the range test.
  if (text.empty() || *end || v < low || v > high)
    usage(option + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" + text +
          "'");
  return int(v);
}

// Missing parent folders are made too, and a folder that already exists is no error, so files in
// it stay and only those of the same name are replaced.
void makeDirectory(const std::string& dir) {
  std::error_code error;
  // The error_code form keeps the library from throwing its own exception, so the failure is
  // reported by fail with the folder's name like the others.
  std::filesystem::create_directories(dir, error);
  if (error) fail(dir, "cannot create the folder: " + error.message());
}

// Digits enough for count names that sort in frame order, at least three.
int animationDigits(size_t count) { return std::max(3, int(std::to_string(count).size())); }

// Callers count n from 1. digits is only a least width: 7 at 2 digits gives frame07.png, and 100
// gives frame100.png uncut. The buffer holds the longest 64-bit number, 6 + 20 + 4 characters and
// the terminator.
std::string frameName(const std::string& dir, size_t n, int digits) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame%0*zu.png", digits, n);
  return dir + name;
}

void pictureDecode(const std::string& in, const std::string& out) {
  picture::decode(readFile(in), in);  // refuses what the game would draw wrongly
  // The pixels and palette come from the game's reader on the virtual PC; the kit's own decoding
  // above serves only as the check. The palette has 6-bit values, so colours can shift on the way
  // to PNG: 200 in the file becomes 50 and is widened to 203.
  const picture::Decoded d = game::loadPicture(in);
  writeFileAtomically(out, png::encodePalette(d.image, widenDac(d.palette)));
}

// A stride of 0 means none was given, and picture::encode then puts the image width in its place.
void pictureEncode(const std::string& in, const std::string& out, int stride) {
  const png::PalettePng p = png::readPalette(in);
  // The width is written as bytes per line, and picture::decode refuses a stride below that, so
  // such a file could not be read back.
  if (stride && stride < p.image.width)
    fail(in, "stride " + std::to_string(stride) + " is smaller than the width " + std::to_string(p.image.width));
  writeFileAtomically(out, picture::encode(p.image, p.palette, uint16_t(stride)));
}

void spritesDecode(const std::string& in, const std::string& dir, const std::string& paletteFrom) {
  const auto frames = sprites::decode(readFile(in), in);
  // Both sources give 6-bit values, hence one widening for either. An empty paletteFrom chooses
  // the set's palette.
  const Rgb8 palette = widenDac(paletteFrom.empty() ? art::dac()
                                                    : picture::decode(readFile(paletteFrom), paletteFrom).palette);
  std::vector<Bytes> pngs;
  // All frames are encoded before the folder is made, so a failure up to here leaves nothing on
  // disk.
  for (const auto& f : frames) pngs.push_back(png::encodePalette(f, palette, true));
  makeDirectory(dir);
  for (size_t i = 0; i < pngs.size(); ++i) writeFileAtomically(frameName(dir, i + 1, 2), pngs[i]);
}

void spritesEncode(const std::string& out, const std::vector<std::string>& ins) {
  std::vector<IndexedImage> frames;
  // Only the indices are kept; the PNG's colours are dropped without a comparison. Pictures drawn
  // with another palette therefore change colour when shown with the set's.
  for (const auto& in : ins) frames.push_back(png::readPalette(in).image);
  writeFileAtomically(out, sprites::encode(frames, out));
}

void animationDecode(const std::string& in, const std::string& dir) {
  const Bytes file = readFile(in);
  const flic::Kind kind = flic::kindOf(file);
  if (kind == flic::Kind::None) fail(in, "not an animation of the FLIC family (no magic AF11h, AF12h or 9119h)");
  const flic::Info info = flic::describe(file, in);
  // Only an FLI of exactly this size goes to the game's player. A 320 x 200 FLC takes the second
  // way below, as do cels and other sizes.
  if (kind == flic::Kind::Fli && info.width == animation::kWidth && info.height == animation::kHeight) {
    // This must come before playFrames, which steps from frame to frame by the stated sizes
    // without checking them against the end of the file.
    animation::describe(file, in);  // refuses a frame outside the file or the player's buffer
    // Each picture becomes its PNG file's bytes as the player shows it; the
    // folder and the files are made once the whole animation has played.
    std::vector<Bytes> pngs;
    game::playFrames(file, in, [&](const animation::Picture& p) {
      pngs.push_back(png::encodePalette(p.image, widenDac(p.palette)));
    });
    makeDirectory(dir);
    for (size_t i = 0; i < pngs.size(); ++i)
      writeFileAtomically(frameName(dir, i + 1, animationDigits(pngs.size())), pngs[i]);
    return;
  }
  // Counts the pictures written so far. The folder waits for the first picture, so a file refused
  // before that leaves none; a failure later leaves the earlier PNGs in place.
  size_t n = 0;
  // The width is fixed before decoding because names are given as pictures arrive: 999 frames get
  // three digits, 1000 get four, starting at frame0001.png.
  const int digits = animationDigits(kind == flic::Kind::OldCel ? 1 : info.frames.size());
  flic::decode(file, in, [&](const flic::Picture& p) {
    if (n == 0) makeDirectory(dir);
    writeFileAtomically(frameName(dir, ++n, digits), png::encodePalette(p.image, p.palette));
  });
}

void animationConvert(const std::string& in, const std::string& out, std::optional<uint16_t> speed) {
  const convert::Converted c = convert::toGameFli(readFile(in), in, speed);
  // Checked before writing, so a conversion that fails here leaves an existing OUT file as it was.
  convert::checkGamePlays(c, out);
  writeFileAtomically(out, c.fli);
}

void animationEncode(const std::string& out, int speed, const std::vector<std::string>& ins) {
  std::vector<animation::Picture> pictures;
  for (const auto& in : ins) {
    png::PalettePng p = png::readPalette(in);
    // The size is tested before the image is moved out of p, as the message still needs it.
    if (p.image.width != animation::kWidth || p.image.height != animation::kHeight)
      fail(in, std::to_string(p.image.width) + " x " + std::to_string(p.image.height) + ", not 320 x 200");
    // Narrowing drops the two low bits of each colour value, so 200 and 203 both become 50.
    pictures.push_back({std::move(p.image), narrowRgb(p.palette)});
  }
  writeFileAtomically(out, animation::encode(pictures, uint16_t(speed), out));
}

// Whether the game plays the file as its closing animation, and if not, why.
std::string gameVerdict(const Bytes& file, const flic::Info& info, const std::string& path) {
  // The order of the tests matters: the advice to convert is reached only by a file that already
  // has the right size and can be decoded.
  const std::string cannot = "the game cannot play it as its closing animation: ";
  if (info.kind == flic::Kind::OldCel) return cannot + "a still picture";
  if (info.width != animation::kWidth || info.height != animation::kHeight)
    return cannot + std::to_string(info.width) + " x " + std::to_string(info.height) + ", the game needs 320 x 200";
  if (const std::string why = flic::whyNotDecodable(info, file); !why.empty()) return cannot + why;
  if (info.kind != flic::Kind::Fli)
    return cannot + "it plays FLI (AF11h) only; 'assetkit animation convert' makes one of this file";
  try {
    animation::describe(file, path);
  } catch (const Failure& f) {
    // The failure text begins with the path and two separating characters, which are cut since
    // flicInfo prints the path itself. For a path of 5 characters the cut is 7, so describe must
    // get this same path.
    return cannot + std::string(f.what()).substr(path.size() + 2);
  }
  return "the game can play it as its closing animation (as h1.rvd)";
}

void flicInfo(const std::string& path, const Bytes& file) {
  const flic::Info a = flic::describe(file, path);
  // An old cel has no frame list to print and no speed, so it is finished here.
  if (a.kind == flic::Kind::OldCel) {
    std::printf(
        "%s: old Animator cel (magic 9119h)\n  %u x %u at %d,%d, depth %u, 1 picture, no speed (a still picture)\n"
        "  %s\n",
        path.c_str(), a.width, a.height, a.celX, a.celY, a.depth, gameVerdict(file, a, path).c_str());
    return;
  }
  const bool fli = a.kind == flic::Kind::Fli;
  std::printf("%s: %s (magic %s)", path.c_str(),
              fli                         ? "FLI animation"
              : a.kind == flic::Kind::Flc ? "FLC animation"
                                          : "Animator cel",
              fli ? "AF11h" : "AF12h");
  if (a.kind == flic::Kind::Cel) std::printf(", placed at %d,%d", a.celX, a.celY);
  // The stated size stands beside the real one so that a cut or extended file shows.
  std::printf(
      "\n  file size %u (header says %u), %u x %u, depth %u\n"
      "  frames: %u and a ring frame in the header, %zu in the file\n",
      unsigned(file.size()), get32(&file[0]), a.width, a.height, a.depth, a.frameCount, a.frames.size());
  // The milliseconds follow the player's own wait, not an exact 1/70 s. With the PC's timer clock
  // of about 1.19 MHz a unit is near 13.9 ms, so speed 5 gives about 70 ms.
  if (fli)
    std::printf("  speed %u in 1/70 s (%.1f ms a picture in the game's player)\n", a.speed,
                a.speed * kPlayerMsPerSpeedUnit);
  else
    std::printf("  speed %u ms a frame\n", a.speed);
  std::printf("  %s\n", gameVerdict(file, a, path).c_str());
  for (size_t i = 0; i < a.frames.size(); ++i) {
    // The mark needs exactly one chunk more than the header counts. With 10 stated and 11 found,
    // index 10 prints as "frame 11 (ring)"; with 10 or 12 found, no frame is marked.
    const bool ring = i == a.frameCount && a.frames.size() == size_t(a.frameCount) + 1;
    std::printf("  frame %zu%s at %u: %u bytes, chunks", i + 1, ring ? " (ring)" : "", a.frames[i].at,
                a.frames[i].size);
    if (a.frames[i].chunkTypes.empty()) std::printf(" none");
    for (uint16_t t : a.frames[i].chunkTypes) std::printf(" %u", t);
    std::printf("\n");
  }
}

// Kinds with a recognisable start are tried first. Sprites come last, as the kind assumed when
// nothing else matches, so their decoder's refusal means the file is of no known kind.
void info(const std::string& path) {
  const Bytes file = readFile(path);
  if (flic::kindOf(file) != flic::Kind::None) {
    flicInfo(path, file);
  } else if (file.size() >= picture::kHeaderBytes &&
             file[0] == 10) {  // a PCX header: the picture reader says what is wrong
    const picture::Decoded d = picture::decode(file, path);
    const picture::Header& h = d.header;
    std::printf(
        "%s: picture (PCX)\n  version %u, encoding %u, %u bits, window %u,%u..%u,%u\n"
        "  stride %u, rows %u, planes %u, bytes per line %u, palette marker %u\n",
        path.c_str(), h.version, h.encoding, h.bitsPerPixel, h.xMin, h.yMin, h.xMax, h.yMax, h.stride, h.rowCount,
        h.planes, h.bytesPerLine, file[file.size() - picture::kTrailerBytes]);
  } else {
    std::vector<IndexedImage> frames;
    try {
      frames = sprites::decode(file, path);
    } catch (const Failure& f) {
      fail(path, "none of the kit's kinds (FLI, FLC, Animator cel, old Animator cel, picture, sprites); as sprites: " +
                     std::string(f.what()).substr(path.size() + 2));
    }
    std::printf("%s: sprites\n  %zu frames\n", path.c_str(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
      std::printf("  frame %zu: %d x %d\n", i + 1, frames[i].width, frames[i].height);
  }
}

int run(std::vector<std::string> a) {
  // Reads a[0], so it may be called only after the test for an empty command line.
  auto need = [&](size_t n) {
    if (a.size() < n) usage("missing arguments for '" + a[0] + (a.size() > 1 ? " " + a[1] : "") + "'");
  };
  if (a.empty()) usage("no command given");
  const std::string& c = a[0];
  if (c == "--help" || c == "-h" || c == "help") {
    std::fputs(kUsage, stdout);
  } else if (c == "generate" && a.size() == 2) {
    makeDirectory(a[1]);
    art::generate(a[1]);
  } else if (c == "contact-sheet" && a.size() == 3) {
    writeFileAtomically(a[2], art::contactSheet(a[1]));
  } else if (c == "info" && a.size() == 2) {
    info(a[1]);
  } else if (c == "picture" && a.size() == 4 && a[1] == "decode") {
    pictureDecode(a[2], a[3]);
  } else if (c == "picture" && a.size() >= 4 && a[1] == "encode") {
    // 0 stands for "not given"; the lower limit of 1 below keeps a user from passing it.
    int stride = 0;
    if (a.size() == 6 && a[4] == "--stride")
      stride = number("--stride", a[5], 1, 65535);
    else if (a.size() != 4)
      usage("picture encode takes IN.png OUT [--stride S]");
    pictureEncode(a[2], a[3], stride);
  } else if (c == "sprites" && a.size() >= 4 && a[1] == "decode") {
    std::string from;
    if (a.size() == 6 && a[4] == "--palette")
      from = a[5];
    else if (a.size() != 4)
      usage("sprites decode takes IN DIR [--palette PICTURE]");
    spritesDecode(a[2], a[3], from);
  } else if (c == "sprites" && a[1] == "encode") {
    // Four words are the command, the subcommand, OUT and at least one PNG.
    need(4);
    spritesEncode(a[2], {a.begin() + 3, a.end()});
  } else if (c == "animation" && a.size() == 4 && a[1] == "decode") {
    animationDecode(a[2], a[3]);
  } else if (c == "animation" && a.size() >= 4 && a[1] == "convert") {
    // An optional, because 0 is a speed the user may ask for and must differ from no option.
    std::optional<uint16_t> speed;
    if (a.size() == 6 && a[4] == "--speed")
      speed = uint16_t(number("--speed", a[5], 0, 65535));
    else if (a.size() != 4)
      usage("animation convert takes IN OUT [--speed N]");
    animationConvert(a[2], a[3], speed);
  } else if (c == "animation" && a.size() >= 2 && a[1] == "encode") {
    // Guards a[3] and a[4] below and ensures at least one input picture.
    need(6);
    if (a[3] != "--speed") usage("animation encode takes OUT --speed N IN1.png ...");
    animationEncode(a[2], number("--speed", a[4], 0, 65535), {a.begin() + 5, a.end()});
  } else {
    usage("unknown command or wrong arguments: " + c);
  }
  return 0;
}

}  // namespace
}  // namespace assetkit

int main(int argc, char** argv) {
  // The program's name is skipped, so a[0] in run is the command; with no arguments the list is
  // empty and run answers with the usage text.
  return assetkit::runReportingFailure("assetkit", [&] { return assetkit::run({argv + 1, argv + argc}); });
}
