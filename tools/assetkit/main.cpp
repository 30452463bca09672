// SPDX-License-Identifier: GPL-2.0-or-later
// assetkit: makes the game's asset set, converts its picture, sprite and animation files to and from PNG, and reads FLIC files of other tools.
#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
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
#include "tools/assetkit/art/asset_set.h"
#include "tools/assetkit/art/contact_sheet.h"
#include "tools/assetkit/art/palette.h"
#include "tools/assetkit/colour_map.h"
#include "tools/assetkit/files.h"
#include "tools/assetkit/flic_file.h"
#include "tools/assetkit/game_readers.h"
#include "tools/assetkit/mod_check.h"
#include "tools/assetkit/picture_file.h"
#include "tools/assetkit/png_io.h"
#include "tools/assetkit/sprite_file.h"

namespace assetkit {
namespace {

// The name the kit was called by (argv[0]'s last part): assetkit, or borvik2-assetkit as installed.
std::string Program = "assetkit";

// The decode bombs' bounds: an animation decode that would write more is refused before a file is written.
constexpr size_t kDefaultMaxFrames = 4096;
// 512 times 1,048,576 is 536,870,912. The usage text spells out both defaults as plain digits, so
// a change to either constant has to be made there as well.
constexpr uint64_t kDefaultMaxBytes = 512ull << 20;

// The text is put together on each call because main sets Program after start-up; a constant built
// earlier would show the default name.
std::string usageText() {
  return "usage: " + Program +
         " COMMAND ...\n"
         "\n"
         "  generate DIR                          write the whole asset set into DIR\n"
         "  contact-sheet DIR OUT.png             render the set in DIR on one image\n"
         "  info FILE                             what a picture, sprite or FLIC file (FLI, FLC, Animator cel,\n"
         "                                        old Animator cel) holds, and whether the game plays it\n"
         "  check DIR                             each file of a mod folder checked as the game reads it, and\n"
         "                                        what the game will do with it\n"
         "  picture decode IN OUT.png             a picture file to a palette PNG\n"
         "  picture encode IN.png OUT [--stride S] [--palette-of-picture]\n"
         "                                        a PNG (palette, RGB or RGBA) to a picture file in the set's\n"
         "                                        palette (stride: target row length); --palette-of-picture\n"
         "                                        keeps the PNG's own palette, which recolours the sprites\n"
         "  sprites decode IN DIR [--palette PIC] one palette PNG a frame (frame01.png ...), index 0 transparent;\n"
         "                                        colours from the set's palette or from picture file PIC\n"
         "  sprites encode OUT IN1.png ...        PNGs (at most 16; palette, RGB or RGBA) to a sprite file in the\n"
         "                                        set's palette, index 0 (or a transparent pixel) transparent\n"
         "  animation decode IN DIR [--max-frames N] [--max-bytes N]\n"
         "                                        every picture of an animation (frame001.png ...): of a 320 x 200\n"
         "                                        FLI as the game's player shows it, N + 1 of them; of an FLC, a cel\n"
         "                                        or an FLI of another size (up to 1280 x 1024, 8 bits) one a frame\n"
         "                                        of the header's count and the ring frame; refused before any file\n"
         "                                        is written when it would pass N frames (default 4096) or N bytes\n"
         "                                        (default 536870912)\n"
         "  animation encode OUT --speed N IN1.png ...\n"
         "                                        320 x 200 palette PNGs to an FLI animation (speed in 1/70 s, 1 to\n"
         "                                        65535)\n"
         "  animation convert IN OUT [--speed N]  a 320 x 200 FLI or FLC to an FLI the game plays as its closing\n"
         "                                        animation (h1.rvd): colours cut to 6 bits, speed in 1/70 s from\n"
         "                                        the FLC's milliseconds, rounded, unless given\n";
}

// The player waits 65 fine-clock units of 256 timer clocks for each unit of speed.
constexpr double kPlayerMsPerSpeedUnit = 65.0 * 256.0 * 1000.0 / platform::kTimerInputClockHz;

// A bad command line: one line saying what is wrong and where to look, exit code 1.
[[noreturn]] void usage(const std::string& what) {
  // std::exit does not unwind the stack, so destructors of local objects in the callers do not
  // run. That matters little here because usage is called only while the command line is being
  // read, before a command has begun its work.
  std::fprintf(stderr, "%s: %s (see %s --help)\n", Program.c_str(), what.c_str(), Program.c_str());
  std::exit(1);
}

// strtol stops at the first character it cannot use, and the text is accepted only when that is
// its end: "12" passes, "12x" is refused. Leading blanks and a plus sign are let through by strtol
// itself. A number too large for long comes back as the largest long, which the range test then
// refuses for the limits used here.
int number(const std::string& option, const std::string& text, int low, int high) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < low || v > high)
    usage(option + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" + text +
          "'");
  // The range test has already kept v between two int values, so the cast loses nothing.
  return int(v);
}

// Missing parent folders are made too, and a folder that is already there is no error. The
// error_code form is used so that a failure goes out through fail with the folder's name, not as a
// filesystem exception.
void makeDirectory(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) fail(dir, "cannot create the folder: " + error.message());
}

// Digits enough for count names that sort in frame order, at least three.
int animationDigits(size_t count) { return std::max(3, int(std::to_string(count).size())); }

// n counts from 1 and digits is the least width, filled with zeros: n = 7 with digits = 3 gives
// "/frame007.png". A decode of 1000 pictures gets four digits, so its first name is frame0001.png.
// The longest 64-bit count has 20 digits, which with the fixed parts and the terminator makes 31
// characters and fits the buffer.
std::string frameName(const std::string& dir, size_t n, int digits) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame%0*zu.png", digits, n);
  return dir + name;
}

void pictureDecode(const std::string& in, const std::string& out) {
  picture::decode(readFile(in), in);  // refuses what the game would draw wrongly
  const picture::Decoded d = game::loadPicture(in);
  // The loaded palette holds DAC values and a PNG wants 8 bits: 63 becomes 255, and 32 becomes 128
  // + 2 = 130. Dac and Rgb8 are one type to the compiler, so a forgotten or doubled widenDac still
  // builds and shows only as wrong colours.
  writeFileAtomically(out, png::encodePalette(d.image, widenDac(d.palette)));
}

// The entries of the set's palette that the sprites use, and the first file that uses each.
const std::array<const char*, 256>& spriteEntries() {
  // Building and decoding the sprite files is done once, on the first call, and the table is kept
  // for later calls. An entry that no sprite uses stays null. Value 0 is left out because it marks
  // a transparent pixel, so slot 0 is null too.
  static const std::array<const char*, 256> users = [] {
    std::array<const char*, 256> u{};
    for (const art::AssetFile& f : art::assetFiles()) {
      if (f.kind != art::Kind::Sprites) continue;
      for (const IndexedImage& frame : sprites::decode(art::build(f), f.name))
        for (uint8_t v : frame.pixels)
          if (v != 0 && !u[v]) u[v] = f.name;
    }
    return u;
  }();
  return users;
}

// The first entry the sprites use whose colour differs in palette from the set's: its text, or "".
std::string firstSpriteColourChanged(const Rgb8& palette) {
  const Rgb8 set = widenDac(art::dac());
  // The search starts at 1 since entry 0 is never drawn by a sprite; a picture may give it any
  // colour.
  for (int i = 1; i < 256; ++i) {
    const char* user = spriteEntries()[size_t(i)];
    // As the game loads it: the top six bits of each value.
    const bool same = (palette[size_t(3 * i)] >> 2) == (set[size_t(3 * i)] >> 2) &&
                      (palette[size_t(3 * i + 1)] >> 2) == (set[size_t(3 * i + 1)] >> 2) &&
                      (palette[size_t(3 * i + 2)] >> 2) == (set[size_t(3 * i + 2)] >> 2);
    // A difference counts only where a sprite uses the entry. Values that differ in their low two
    // bits alone are equal here: 252 and 255 both shift down to 63.
    if (!user || same) continue;
    auto rgb = [](const Rgb8& p, int e) {
      return uint32_t(p[size_t(3 * e)]) << 16 | uint32_t(p[size_t(3 * e + 1)]) << 8 | p[size_t(3 * e + 2)];
    };
    // The message shows the full 8-bit colours, though the comparison used six bits of each value.
    return "entry " + std::to_string(i) + " is " + colours::hexColour(rgb(palette, i)) + ", the set's is " +
           colours::hexColour(rgb(set, i)) + " (used by " + user + ")";
  }
  // An empty text means that no sprite colour changes, and the callers test for it with empty().
  return {};
}

// The signal colours: the game draws the status lines and the prompt in them, and nothing else uses them.
std::bitset<256> signalEntries() {
  std::bitset<256> s;
  for (uint8_t e : {art::kEnemiesLine, art::kHealthLine, art::kPromptText}) s.set(e);
  return s;
}

// A PNG's pixels in the set's palette (see the usage); a line on an inexact mapping.
IndexedImage inSetPalette(const std::string& in, const png::AnyPng& p, bool sprite) {
  // The sprite flag is passed on to toPalette; spritesEncode sets it so that index 0 and
  // transparent pixels are treated as transparent.
  const colours::Mapped m = colours::toPalette(p, widenDac(art::dac()), sprite, signalEntries());
  // The line is information on standard output and stops nothing: the mapped image is returned
  // either way.
  if (const std::string line = colours::inexactLine(m); !line.empty())
    std::printf("%s: %s\n", in.c_str(), line.c_str());
  return m.image;
}

// There are three outcomes: the PNG's own palette is kept on request, it is kept because it leaves
// the sprites' colours alone, or the pixels are mapped to the set's palette. A stride of 0 means
// that the option was not given, and it reaches picture::encode as 0.
void pictureEncode(const std::string& in, const std::string& out, int stride, bool paletteOfPicture) {
  const png::AnyPng p = png::readAny(in);
  // This test stands ahead of the palette choice so that it covers all three outcomes. For a PNG
  // 320 wide, a stride of 319 is refused and 320 is accepted.
  if (stride && stride < p.width)
    fail(in, "stride " + std::to_string(stride) + " is smaller than the width " + std::to_string(p.width));
  if (paletteOfPicture) {
    if (!p.isPalette) fail(in, "--palette-of-picture keeps a palette PNG's own palette: this PNG has none");
    // The modder asked for this palette, so changed sprite colours are only reported and the file
    // is still written.
    if (const std::string changed = firstSpriteColourChanged(p.indexed.palette); !changed.empty())
      std::printf("%s: its own palette kept: the sprites drawn over it change colour (%s)\n", in.c_str(),
                  changed.c_str());
    writeFileAtomically(out, picture::encode(p.indexed.image, p.indexed.palette, uint16_t(stride)));
    return;
  }
  // A palette PNG that keeps every colour the sprites use stays as it is (a
  // room re-coloured in the entries only it uses). One whose colours the set's
  // palette cannot all give, and whose own palette would recolour the
  // sprites, is the modder's to decide.
  const std::string changed = p.isPalette ? firstSpriteColourChanged(p.indexed.palette) : "";
  // changed is empty for an RGB or RGBA PNG as well, so isPalette has to be tested again here;
  // without it such a PNG would be written from indexed data it does not have.
  if (p.isPalette && changed.empty()) {
    writeFileAtomically(out, picture::encode(p.indexed.image, p.indexed.palette, uint16_t(stride)));
    return;
  }
  // Two sorts of PNG get this far: those without a palette, and those whose palette would change a
  // sprite colour.
  const colours::Mapped m = colours::toPalette(p, widenDac(art::dac()), false, signalEntries());
  // A palette PNG whose colours all map exactly goes on, since only its index order differs from
  // the set's. One with an inexact colour is refused, while an RGB picture takes the nearest
  // colours and gets a line about it.
  if (p.isPalette && m.inexactColours > 0)
    fail(in, "its palette is not the set's and would change the sprites' colours: " + changed +
                 "; give --palette-of-picture to keep it, or save the picture as RGB to take the nearest colours");
  if (const std::string line = colours::inexactLine(m); !line.empty())
    std::printf("%s: %s\n", in.c_str(), line.c_str());
  // The indices in m.image point into the set's palette, so that palette must be written with them
  // and not the PNG's own.
  writeFileAtomically(out, picture::encode(m.image, widenDac(art::dac()), uint16_t(stride)));
}

void spritesDecode(const std::string& in, const std::string& dir, const std::string& paletteFrom) {
  const auto frames = sprites::decode(readFile(in), in);
  // An empty paletteFrom selects the set's palette. Both choices are in DAC values, so one
  // widenDac serves for either.
  const Rgb8 palette = widenDac(paletteFrom.empty() ? art::dac()
                                                    : picture::decode(readFile(paletteFrom), paletteFrom).palette);
  // Every PNG is encoded in memory before the folder is made, so a failure up to that point leaves
  // nothing on the disk.
  std::vector<Bytes> pngs;
  for (const auto& f : frames) pngs.push_back(png::encodePalette(f, palette, true));
  makeDirectory(dir);
  WholeFileSet out;
  // Two digits are enough for the 16 frames a sprite file can hold; the names run from
  // frame01.png.
  for (size_t i = 0; i < pngs.size(); ++i) out.add(frameName(dir, i + 1, 2), pngs[i]);
  out.commit();
}

void spritesEncode(const std::string& out, const std::vector<std::string>& ins) {
  std::vector<IndexedImage> frames;
  // All the PNGs are read and mapped before the output is written, so a bad input leaves an
  // existing sprite file as it was.
  for (const auto& in : ins) frames.push_back(inSetPalette(in, png::readAny(in), true));
  writeFileAtomically(out, sprites::encode(frames, out));
}

// The defaults stand for each limit that the command line does not set. Both limits are inclusive:
// a decode that exactly reaches one is allowed.
struct DecodeLimits {
  size_t maxFrames = kDefaultMaxFrames;
  uint64_t maxBytes = kDefaultMaxBytes;
};

// The most a palette PNG of the size can take: the rows stored (deflate's
// stored blocks cost 5 bytes each 65535), the palette, its transparency and the chunks' own bytes.
uint64_t largestPngBytes(int width, int height) {
  // The extra byte in width + 1 is the filter type PNG puts ahead of each row. A 320 x 200 picture
  // has 321 x 200 = 64200 raw bytes.
  const uint64_t raw = uint64_t(width + 1) * uint64_t(height);
  // The + 1 counts the last, partly filled block. For 64200 raw bytes that is one block and 5
  // bytes, and with the 2048 bytes of the other parts the bound is 66253 bytes a picture.
  return raw + (raw / 65535 + 1) * 5 + 768 + 256 + 1024;
}

// Refuses, before any file is written, a decode of more pictures or bytes than the limits allow.
void checkDecodeLimits(const std::string& in, size_t pictures, int width, int height, const DecodeLimits& limits) {
  // The count is tested first, which also keeps the product below far inside 64 bits.
  if (pictures > limits.maxFrames)
    fail(in, "decoding would write " + std::to_string(pictures) + " pictures, more than --max-frames " +
                 std::to_string(limits.maxFrames));
  // This is an upper bound, not the size the files will have. At 1280 x 1024 a picture may take
  // 1313897 bytes, so the default byte limit allows 408 of them; at 320 x 200 it would allow 8103,
  // and the default frame limit is met first.
  const uint64_t most = uint64_t(pictures) * largestPngBytes(width, height);
  if (most > limits.maxBytes)
    fail(in, "decoding would write up to " + std::to_string(most) + " bytes (" + std::to_string(pictures) +
                 " pictures of " + std::to_string(width) + " x " + std::to_string(height) +
                 "), more than --max-bytes " + std::to_string(limits.maxBytes));
}

// The frame files of one decode, each written under a temporary name as it
// comes and all put in place together at the end (one wait for the disk for
// the whole folder); on a failure none is left (nor the folder, when the decode made it).
class FrameFolder {
 public:
  FrameFolder(std::string dir, int digits) : dir_(std::move(dir)), digits_(digits) {}
  // This runs on success and on failure alike, and done_ tells them apart. The reset cannot be
  // left to the member's own destructor: that runs after this body, and remove deletes a folder
  // only when it is empty. The error is dropped because a destructor must not throw.
  ~FrameFolder() {
    if (done_) return;
    files_.reset();  // its files removed first, then the folder when the decode made it
    std::error_code error;
    if (made_) std::filesystem::remove(dir_, error);
  }
  void add(const Bytes& png) {
    // The folder is made with the first picture, so a decode that fails earlier creates none.
    // made_ has to be settled before makeDirectory, after which the folder exists in any case; a
    // folder that was there before is never removed.
    if (count_ == 0) {
      std::error_code error;
      made_ = !std::filesystem::exists(dir_, error);
      makeDirectory(dir_);
    }
    files_->add(frameName(dir_, ++count_, digits_), png);
  }
  // done_ is set after commit returns, so if commit throws, the destructor still clears up.
  void finish() {
    files_->commit();
    done_ = true;
  }

 private:
  std::string dir_;
  int digits_;
  size_t count_ = 0;
  bool made_ = false, done_ = false;
  // An optional lets the destructor end the file set early, ahead of removing the folder. It is
  // filled from the start, so add and finish can use it without a test.
  std::optional<WholeFileSet> files_{std::in_place};
};

// Both branches work in the same order: check the file, count its pictures, test the limits, and
// only then create the FrameFolder and start decoding.
void animationDecode(const std::string& in, const std::string& dir, const DecodeLimits& limits) {
  const Bytes file = readFile(in);
  const flic::Kind kind = flic::kindOf(file);
  if (kind == flic::Kind::None) fail(in, "not an animation of the FLIC family (no magic AF11h, AF12h or 9119h)");
  const flic::Info info = flic::describe(file, in);
  // The game's decoder is used only for an FLI of the game's own size; the other kinds and sizes
  // go through flic::decode.
  if (kind == flic::Kind::Fli && info.width == animation::kWidth && info.height == animation::kHeight) {
    const animation::FileInfo layout = animation::describe(file, in);  // refuses a frame outside the file or buffer
    // The player's pictures are one more than the header's count, so a count of 3 gives 4 files.
    const size_t pictures = size_t(layout.frameCount) + 1;
    checkDecodeLimits(in, pictures, animation::kWidth, animation::kHeight, limits);
    // Each picture as the player shows it, encoded beside the decoding and written as it comes.
    FrameFolder out(dir, animationDigits(pictures));
    // The encoder's callback holds a reference to out, so out must be declared first: locals are
    // destroyed in reverse order, and the encoder is then gone before the folder it writes to.
    png::EncodeAhead encoder([&](const Bytes& png) { out.add(png); });
    game::playFrames(file, in, [&](const animation::Picture& p) { encoder.add(p.image, widenDac(p.palette)); });
    // The encoder must finish before the folder does, because a picture added after the commit
    // would not be among the files put in place.
    encoder.finish();
    out.finish();
  } else {
    if (const std::string why = flic::whyNotDecodable(info, file); !why.empty()) fail(in, why);
    // An old cel is a single still picture with no frame list, so an empty list is no fault in it
    // and the count below is taken as 1.
    if (info.frames.empty() && kind != flic::Kind::OldCel)
      fail(in, "holds no frame (the header says " + std::to_string(info.frameCount) + "): nothing to decode");
    const size_t pictures = kind == flic::Kind::OldCel ? 1 : info.frames.size();
    checkDecodeLimits(in, pictures, info.width, info.height, limits);
    FrameFolder out(dir, animationDigits(pictures));
    png::EncodeAhead encoder([&](const Bytes& png) { out.add(png); });
    // p.palette is passed as it is, unlike in the other branch, where the player's DAC values need
    // widening.
    flic::decode(file, in, [&](const flic::Picture& p) { encoder.add(p.image, p.palette); });
    encoder.finish();
    out.finish();
  }
  // This is printed after a successful decode of either branch and does not change the exit code.
  if (info.framesPastCount > 0)
    std::printf("%s: the file holds %zu more frames past the header's %u and its ring frame; not decoded\n", in.c_str(),
                info.framesPastCount, unsigned(info.frameCount));
}

void animationConvert(const std::string& in, const std::string& out, std::optional<uint16_t> speed) {
  // Without a speed, toGameFli works it out from the input file. The result is checked by
  // checkGamePlays before the write, so an existing output file is not replaced until that check
  // is over.
  const convert::Converted c = convert::toGameFli(readFile(in), in, speed);
  convert::checkGamePlays(c, out);
  writeFileAtomically(out, c.fli);
}

void animationEncode(const std::string& out, int speed, const std::vector<std::string>& ins) {
  std::vector<animation::Picture> pictures;
  for (const auto& in : ins) {
    // readPalette is used here and not readAny: the pictures keep their own palettes and are not
    // mapped to the set's.
    png::PalettePng p = png::readPalette(in);
    if (p.image.width != animation::kWidth || p.image.height != animation::kHeight)
      fail(in, std::to_string(p.image.width) + " x " + std::to_string(p.image.height) + ", not 320 x 200");
    // narrowRgb drops the low two bits, which undoes widen6 exactly: 32 was widened to 130, and
    // 130 >> 2 is 32 again. PNGs from animation decode therefore give back the DAC values they
    // came from.
    pictures.push_back({std::move(p.image), narrowRgb(p.palette)});
  }
  writeFileAtomically(out, animation::encode(pictures, uint16_t(speed), out));
}

void flicInfo(const std::string& path, const Bytes& file) {
  const flic::Info a = flic::describe(file, path);
  // An old cel is reported and left here because the speed and frame lines below do not apply to
  // it.
  if (a.kind == flic::Kind::OldCel) {
    std::printf(
        "%s: old Animator cel (magic 9119h)\n  %u x %u at %d,%d, depth %u, 1 picture, no speed (a still picture)\n"
        "  %s\n",
        path.c_str(), a.width, a.height, a.celX, a.celY, a.depth, check::closingVerdict(file, path).says.c_str());
    return;
  }
  const bool fli = a.kind == flic::Kind::Fli;
  std::printf("%s: %s (magic %s)", path.c_str(),
              fli                         ? "FLI animation"
              : a.kind == flic::Kind::Flc ? "FLC animation"
                                          : "Animator cel",
              fli ? "AF11h" : "AF12h");
  if (a.kind == flic::Kind::Cel) std::printf(", placed at %d,%d", a.celX, a.celY);
  // The real size and the one in the header's first four bytes are printed side by side, so that a
  // cut or padded file shows.
  std::printf(
      "\n  file size %u (header says %u), %u x %u, depth %u\n"
      "  frames: %u and a ring frame in the header, %zu in the file\n",
      unsigned(file.size()), get32(&file[0]), a.width, a.height, a.depth, a.frameCount, a.frames.size());
  // The unit depends on the kind: seventieths of a second in an FLI, milliseconds in the others.
  if (fli)
    std::printf("  speed %u in 1/70 s (%.1f ms a picture in the game's player)\n", a.speed,
                a.speed * kPlayerMsPerSpeedUnit);
  else
    std::printf("  speed %u ms a frame\n", a.speed);
  if (fli && a.width == animation::kWidth && a.height == animation::kHeight)
    for (const std::string& line : check::otherMagicLines(a)) std::printf("  %s\n", line.c_str());
  std::printf("  %s\n", check::closingVerdict(file, path).says.c_str());
  for (size_t i = 0; i < a.frames.size(); ++i) {
    // The ring frame is marked only when the file holds exactly one frame more than the header
    // counts. With a count of 10 and 11 frames found, i = 10 is printed as "frame 11 (ring)"; with
    // 10 or 12 found, none is marked.
    const bool ring = i == a.frameCount && a.frames.size() == size_t(a.frameCount) + 1;
    std::printf("  frame %zu%s at %u: %u bytes, chunks", i + 1, ring ? " (ring)" : "", a.frames[i].at,
                a.frames[i].size);
    if (a.frames[i].chunkTypes.empty()) std::printf(" none");
    for (uint16_t t : a.frames[i].chunkTypes) std::printf(" %u", t);
    std::printf("\n");
  }
}

// Whether a picture's palette is the set's, which the sprites drawn over the rooms are coloured in.
std::string paletteLine(const Dac& palette) {
  const Dac set = art::dac();
  int differ = 0, first = -1;
  for (int i = 0; i < 256; ++i)
    if (!std::equal(&palette[3 * i], &palette[3 * i + 3], &set[3 * i])) {
      // An entry counts once, however many of its three values differ.
      ++differ;
      if (first < 0) first = i;
    }
  if (differ == 0) return "palette: the set's (the sprites keep their colours over it)";
  // firstSpriteColourChanged expects 8-bit values and shifts them back to six bits, so widening
  // here does not alter the comparison.
  const std::string changed = firstSpriteColourChanged(widenDac(palette));
  return "palette: not the set's (" + std::to_string(differ) + " of 256 entries differ, the first " +
         std::to_string(first) + "): " +
         (changed.empty() ? "none the sprites use, so they keep their colours over it"
                          : "sprites drawn over it as a room change colour: " + changed);
}

// The kinds are tried from the surest mark to the weakest: the FLIC magic, then the picture's
// first byte, then sprites for whatever is left. The size test stands before file[0] so that an
// empty file is never indexed.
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
    std::printf("  %s\n", paletteLine(d.palette).c_str());
  } else {
    std::vector<IndexedImage> frames;
    try {
      frames = sprites::decode(file, path);
    } catch (const Failure& f) {
      // The caught message is expected to begin with the path and two more characters, which
      // substr cuts off so that the name does not appear twice. For the path "a.spr" that is 7
      // characters.
      fail(path, "none of the kit's kinds (FLI, FLC, Animator cel, old Animator cel, picture, sprites); as sprites: " +
                     std::string(f.what()).substr(path.size() + 2));
    }
    std::printf("%s: sprites\n  %zu frames\n", path.c_str(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
      std::printf("  frame %zu: %d x %d\n", i + 1, frames[i].width, frames[i].height);
  }
}

// The speed of an FLI: 0 would show every picture at once.
uint16_t speedOption(const std::string& text) {
  // Only the exact text "0" gets this longer explanation; "00" goes on to number and is refused
  // there by the range.
  if (text == "0")
    usage(
        "--speed 0 would show every picture at once: give 1 to 65535 seventieths of a second a picture (5 is "
        "about 71 ms)");
  return uint16_t(number("--speed", text, 1, 65535));
}

// The command line after the command words: the positional arguments, and the
// options it may carry (each "--name value", or a switch).
struct Arguments {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  // The first match wins, so "--speed 5 --speed 9" gives 5. Null means that the option was not
  // given; a switch that was given returns a pointer to an empty text, so callers test the pointer
  // and not the value. The pointer is good only as long as this Arguments object.
  const std::string* option(const std::string& name) const {
    for (const auto& [n, v] : options)
      if (n == name) return &v;
    return nullptr;
  }
};

// from is the index of the first word after the command words. Options may stand before, between
// or after the positional arguments, whose own order is kept.
Arguments parse(const std::vector<std::string>& a, size_t from, const std::vector<std::string>& valued,
                const std::vector<std::string>& switches, const std::string& form) {
  Arguments out;
  for (size_t i = from; i < a.size(); ++i) {
    const std::string& word = a[i];
    // Only words that begin with two dashes are options; "-x" is taken as a positional argument.
    if (word.rfind("--", 0) != 0) {
      out.positional.push_back(word);
    } else if (std::find(valued.begin(), valued.end(), word) != valued.end()) {
      if (i + 1 == a.size()) usage(word + " needs a value: " + form);
      // The next word is the value whatever it looks like, even when it begins with "--". The ++i
      // steps over it so that it is not read again as an argument.
      out.options.emplace_back(word, a[++i]);
    } else if (std::find(switches.begin(), switches.end(), word) != switches.end()) {
      out.options.emplace_back(word, "");
    } else {
      usage("unknown option '" + word + "': " + form);
    }
  }
  return out;
}

int run(const std::vector<std::string>& a) {
  if (a.empty()) usage("no command given");
  const std::string& c = a[0];
  const std::string sub = a.size() > 1 ? a[1] : "";
  // The arguments of a command of form: exactly count positional ones.
  auto take = [&](size_t from, size_t count, const std::string& form, const std::vector<std::string>& valued = {},
                  const std::vector<std::string>& switches = {}, bool orMore = false) {
    // Options are judged before the count, so an unknown option is named even when arguments are
    // missing too. With orMore, count is the least number and not the exact one.
    Arguments args = parse(a, from, valued, switches, form);
    if (args.positional.size() < count || (!orMore && args.positional.size() > count)) usage(Program + " " + form);
    return args;
  };
  if (c == "--help" || c == "-h" || c == "help") {
    std::fputs(usageText().c_str(), stdout);
  } else if (c == "generate") {
    const Arguments g = take(1, 1, "generate DIR");
    makeDirectory(g.positional[0]);
    art::generate(g.positional[0]);
  } else if (c == "contact-sheet") {
    const Arguments g = take(1, 2, "contact-sheet DIR OUT.png");
    writeFileAtomically(g.positional[1], art::contactSheet(g.positional[0]));
  } else if (c == "check") {
    const std::string dir = take(1, 1, "check DIR").positional[0];
    const check::FolderVerdict v = check::checkFolder(dir);
    for (const std::string& line : v.lines) std::printf("%s\n", line.c_str());
    if (!v.usable) return 1;  // each file the game cannot use has said why on its line
  } else if (c == "info") {
    info(take(1, 1, "info FILE").positional[0]);
  } else if (c == "picture" && sub == "decode") {
    const Arguments g = take(2, 2, "picture decode IN OUT.png");
    pictureDecode(g.positional[0], g.positional[1]);
  } else if (c == "picture" && sub == "encode") {
    const std::string form = "picture encode IN.png OUT [--stride S] [--palette-of-picture]";
    const Arguments g = take(2, 2, form, {"--stride"}, {"--palette-of-picture"});
    const std::string* stride = g.option("--stride");
    // The lowest stride accepted is 1, which leaves 0 free to mean that none was given.
    pictureEncode(g.positional[0], g.positional[1], stride ? number("--stride", *stride, 1, 65535) : 0,
                  g.option("--palette-of-picture") != nullptr);
  } else if (c == "sprites" && sub == "decode") {
    const Arguments g = take(2, 2, "sprites decode IN DIR [--palette PICTURE]", {"--palette"});
    const std::string* from = g.option("--palette");
    spritesDecode(g.positional[0], g.positional[1], from ? *from : "");
  } else if (c == "sprites" && sub == "encode") {
    const Arguments g = take(2, 2, "sprites encode OUT IN1.png ...", {}, {}, true);
    // take has made sure of at least two positional arguments, so one or more input names follow
    // the output name.
    spritesEncode(g.positional[0], {g.positional.begin() + 1, g.positional.end()});
  } else if (c == "animation" && sub == "decode") {
    const std::string form = "animation decode IN DIR [--max-frames N] [--max-bytes N]";
    const Arguments g = take(2, 2, form, {"--max-frames", "--max-bytes"});
    DecodeLimits limits;
    if (const std::string* n = g.option("--max-frames"))
      limits.maxFrames = size_t(number("--max-frames", *n, 1, 65536));
    if (const std::string* n = g.option("--max-bytes")) {
      // number cannot be used because byte limits may exceed an int. strtoull accepts "-1" and
      // wraps it round to a huge value, so the first character must be a digit; that also refuses
      // leading blanks. A value too large for 64 bits becomes the largest one.
      char* end = nullptr;
      const unsigned long long v = std::strtoull(n->c_str(), &end, 10);
      if (n->empty() || *end || !std::isdigit(static_cast<unsigned char>((*n)[0])) || v == 0)
        usage("--max-bytes wants a number of bytes from 1 on, not '" + *n + "'");
      limits.maxBytes = v;
    }
    animationDecode(g.positional[0], g.positional[1], limits);
  } else if (c == "animation" && sub == "convert") {
    const Arguments g = take(2, 2, "animation convert IN OUT [--speed N]", {"--speed"});
    std::optional<uint16_t> speed;
    if (const std::string* n = g.option("--speed")) speed = speedOption(*n);
    animationConvert(g.positional[0], g.positional[1], speed);
  } else if (c == "animation" && sub == "encode") {
    const Arguments g = take(2, 2, "animation encode OUT --speed N IN1.png ...", {"--speed"}, {}, true);
    const std::string* speed = g.option("--speed");
    // --speed is written like an option but the command has no default for it, so its absence is
    // an error.
    if (!speed) usage(Program + " animation encode OUT --speed N IN1.png ...: --speed N is needed");
    animationEncode(g.positional[0], speedOption(*speed), {g.positional.begin() + 1, g.positional.end()});
  } else if (c == "picture" || c == "sprites" || c == "animation") {
    // The valid pairs were all matched above, so here the second word is missing or unknown.
    usage(c + " wants a sub-command: " + (c == "animation" ? "decode, encode or convert" : "decode or encode"));
  } else {
    usage("unknown command '" + c + "'");
  }
  return 0;
}

}  // namespace
}  // namespace assetkit

int main(int argc, char** argv) {
  // argv[0] may be absent or empty, and then the default name stays. Otherwise the folders are cut
  // off: "/usr/bin/assetkit" becomes "assetkit".
  if (argc > 0 && argv[0] && *argv[0]) assetkit::Program = std::filesystem::path(argv[0]).filename().string();
  return assetkit::runReportingFailure(assetkit::Program.c_str(), [&] {
    // argc > 0 counts as 1, which skips the program's name. With argc at 0 both ends are equal and
    // run gets an empty list, which it answers with "no command given".
    return assetkit::run({argv + (argc > 0), argv + argc});
  });
}
