// SPDX-License-Identifier: GPL-2.0-or-later
// Animation files: FLI (magic AF11h), 320 x 200, with colour, line-delta, black, byte-run and copy chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "anim/flic_format.h"
#include "anim/state.h"
#include "tools/assetkit/files.h"
#include "tools/assetkit/image.h"

namespace assetkit::animation {

// The format's numbers (anim/flic_format.h).
using namespace anim::flic;
inline constexpr uint16_t kFileMagic = kFliMagic;
inline constexpr size_t kFileHeaderBytes = kHeaderBytes;
inline constexpr size_t kFrameBufferBytes = anim::kFrameBufferBytes;  // the player's buffer for one frame body
inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;

// One picture as shown: 320 x 200 indices and the DAC colours.
struct Picture {
  IndexedImage image;
  Dac palette{};
};

// The first picture as a colour chunk and a byte run; each later one as the
// colour changes and the smallest of line delta, copy, black, or black and a
// line delta; then the ring frame back to the first picture. Every chunk but
// the last of a frame has an even length, so a reader walking chunks by their
// contents and one walking them by their (even) sizes agree. Fails, naming
// `name`, on pictures that are not 320 x 200 or a frame too large for the player.
Bytes encode(const std::vector<Picture>& pictures, uint16_t speed, const std::string& name);

// The same, a picture at a time: it keeps only the first and the last picture.
class Encoder {
 public:
  Encoder(uint16_t speed, std::string name);
  void add(const Picture& picture);
  Bytes finish();  // the file, its ring frame ending it; at least one picture added

 private:
  void appendChange(const Picture& before, const Picture& after);
  std::string name_;
  Bytes out_;
  Picture first_, previous_;
  size_t count_ = 0;
};

struct FrameInfo {
  uint32_t size = 0;  // header included
  std::vector<uint16_t> chunkTypes;
};
struct FileInfo {
  uint32_t fileSize = 0;    // as the header states it
  uint16_t frameCount = 0;  // N, the ring frame not counted
  uint16_t width = 0, height = 0, depth = 0, speed = 0;
  std::vector<FrameInfo> frames;  // N + 1
};

// Header and frame layout; fails, naming the file, on a wrong magic or a frame
// that runs past the end of the file or the player's frame buffer.
FileInfo describe(const Bytes& file, const std::string& name);

}  // namespace assetkit::animation
