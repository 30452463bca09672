// SPDX-License-Identifier: GPL-2.0-or-later
// The FLIC family as other tools write it: FLI (AF11h), FLC (AF12h), Animator cels and old Animator cels (9119h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/assetkit/files.h"
#include "tools/assetkit/image.h"

namespace assetkit::flic {

inline constexpr uint16_t kFliMagic = 0xAF11;
inline constexpr uint16_t kFlcMagic = 0xAF12;
inline constexpr uint16_t kOldCelMagic = 0x9119;
inline constexpr uint16_t kPrefixChunk = 0xF100;
inline constexpr uint16_t kFrameChunk = 0xF1FA;
inline constexpr uint16_t kCelDataChunk = 3;  // inside a prefix chunk: where a cel stands
inline constexpr size_t kHeaderBytes = 128;
inline constexpr size_t kOldCelHeaderBytes = 32;
inline constexpr size_t kOldCelPaletteBytes = 768;
inline constexpr int kLargestWidth = 1280;
inline constexpr int kLargestHeight = 1024;

enum ChunkType : uint16_t {
  kColour256 = 4,   // palette packets, 8-bit values
  kWordDelta = 7,   // word-oriented line delta (FLC)
  kColour64 = 11,   // palette packets, 6-bit values
  kLineDelta = 12,  // byte-oriented line delta (FLI)
  kBlack = 13,
  kByteRun = 15,
  kCopy = 16,
  kThumbnail = 18,  // postage stamp, skipped
};

enum class Kind { None, Fli, Flc, Cel, OldCel };

// "FLI", "FLC", "Animator cel", "old Animator cel"; "" for None.
const char* kindName(Kind kind);

// The kind by the magic alone; AF12h with a prefix chunk holding cel data before
// the first frame is a cel. Reads only inside the file.
Kind kindOf(const Bytes& file);

struct FrameInfo {
  uint32_t at = 0;                   // offset of the frame chunk in the file
  uint32_t size = 0;                 // as stated, header included
  std::vector<uint16_t> chunkTypes;  // walked by size, as far as they stay inside the frame
};

struct Info {
  Kind kind = Kind::None;
  uint16_t width = 0, height = 0, depth = 0;
  uint16_t frameCount = 0;  // as the header states it; 1 for an old cel
  // FLI: 1/70 s a frame; FLC and cel: milliseconds a frame; old cel: none (0).
  uint32_t speed = 0;
  int16_t celX = 0, celY = 0;     // a cel's place (old cels: the header's offsets)
  std::vector<FrameInfo> frames;  // the frame chunks found in the file
};

// The header and the frame chunks, walked by their size fields from the end of
// the header (other chunks between frames are passed over). Fails, naming the
// file, on a file of none of the kinds or too short for its header.
Info describe(const Bytes& file, const std::string& name);

// Why the kit cannot decode the file ("" when it can): a depth other than 8 bits,
// a size of 0 or larger than 1280 x 1024, an old cel's compression or missing pixels.
std::string whyNotDecodable(const Info& info, const Bytes& file);

// One decoded picture: indices and the 8-bit palette.
struct Picture {
  IndexedImage image;
  Rgb8 palette{};
};

// Decodes every frame chunk in turn (an old cel: its one picture) and hands each
// picture to shown. Every chunk is read inside its frame, which is cut at the
// end of the file, and written inside the picture: lines end at its width and
// the chunk at its height. Fails, naming the file, where whyNotDecodable says so.
void decode(const Bytes& file, const std::string& name, const std::function<void(const Picture&)>& shown);

}  // namespace assetkit::flic
