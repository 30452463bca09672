// SPDX-License-Identifier: GPL-2.0-or-later
// The FLIC family as other tools write it: FLI (AF11h), FLC (AF12h), Animator cels and old Animator cels (9119h).
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "anim/flic_format.h"
#include "tools/assetkit/files.h"
#include "tools/assetkit/image.h"

namespace assetkit::flic {

// The format's numbers, one header for the player, the kit and the bench.
using namespace anim::flic;

inline constexpr int kLargestWidth = 1280;
inline constexpr int kLargestHeight = 1024;

// The chunk types the kit's reader knows beyond the FLI's (anim/flic_format.h).
enum ReaderChunkType : uint16_t {
  kColour256 = 4,   // palette packets, 8-bit values
  kWordDelta = 7,   // word-oriented line delta (FLC)
  kThumbnail = 18,  // postage stamp, skipped
};

// The reader's name of a chunk type ("colour 6-bit", "line delta", ...), "" for a type it does not know.
const char* chunkName(uint16_t type);

enum class Kind { None, Fli, Flc, Cel, OldCel };

// "FLI", "FLC", "Animator cel", "old Animator cel"; "" for None.
const char* kindName(Kind kind);

// The kind by the magic alone; AF12h with a prefix chunk holding cel data before
// the first frame is a cel. Reads only inside the file.
Kind kindOf(const Bytes& file);

struct FrameInfo {
  uint32_t at = 0;                   // offset of the frame chunk in the file
  uint32_t size = 0;                 // as stated, header included
  uint16_t magic = kFrameMagic;      // an FLI's frames may carry another (the game's player plays them all)
  std::vector<uint16_t> chunkTypes;  // walked by size, as far as they stay inside the frame
};

struct Info {
  Kind kind = Kind::None;
  uint16_t width = 0, height = 0, depth = 0;
  uint16_t frameCount = 0;  // as the header states it; 1 for an old cel
  // FLI: 1/70 s a frame; FLC and cel: milliseconds a frame; old cel: none (0).
  uint32_t speed = 0;
  int16_t celX = 0, celY = 0;  // a cel's place (old cels: the header's offsets)
  // The frame chunks found in the file, up to the header's count and a ring frame.
  std::vector<FrameInfo> frames;
  size_t framesPastCount = 0;  // frame chunks after those, not described
};

// The header and the frame chunks, walked by their size fields from the end of
// the header. In an FLC or a cel other chunks between frames are passed over;
// in an FLI every chunk is a frame, whatever its magic, as the game's player
// takes them. Fails, naming the file, on a file of none of the kinds or too
// short for its header.
Info describe(const Bytes& file, const std::string& name);

// Why the kit cannot decode the file ("" when it can): a depth other than 8 bits,
// a size of 0 or larger than 1280 x 1024, an old cel's compression or missing pixels.
std::string whyNotDecodable(const Info& info, const Bytes& file);

// One decoded picture: indices and the 8-bit palette.
struct Picture {
  IndexedImage image;
  Rgb8 palette{};
  std::bitset<256> paletteSet;  // the entries a colour chunk has set so far
};

// Decodes the described frames in turn (an old cel: its one picture) and hands each
// picture to shown. Every chunk is read inside its frame, which is cut at the
// end of the file, and written inside the picture: lines end at its width and
// the chunk at its height. Fails, naming the file, where whyNotDecodable says so.
//
// A chunk whose contents end before or after its size field says (padding
// past the contents not counted) is a misfit: a reader walking chunks by their
// contents, as the game's player does, goes astray after it when it is not the
// last of its frame. Each is handed to misfit, when given.
struct Misfit {
  size_t frame = 0;  // 1 for the first
  size_t chunk = 0;  // 1 for the first of its frame
  size_t chunksInFrame = 0;
  uint16_t type = 0;
  uint32_t sizeBytes = 0;      // as stated, header included
  uint32_t contentsBytes = 0;  // what its contents take, header included
};
void decode(const Bytes& file, const std::string& name, const std::function<void(const Picture&)>& shown,
            const std::function<void(const Misfit&)>& misfit = {});

}  // namespace assetkit::flic
