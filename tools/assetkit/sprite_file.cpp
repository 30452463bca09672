// SPDX-License-Identifier: GPL-2.0-or-later
// Sprite files: frame records of a 16-bit length, then width, height and the pixels (0 transparent).
#include "tools/assetkit/sprite_file.h"

#include <algorithm>
#include <cstddef>

namespace assetkit::sprites {

// Turns a list of indexed images into the bytes of a sprite file and back. The format has no
// header or frame count, so the records simply follow one another and the number of frames comes
// from walking them to the end. Both directions refuse a set of more than kMaxFrames or an empty
// frame, and failures about one frame number it from 1.
Bytes encode(const std::vector<IndexedImage>& frames, const std::string& name) {
  if (frames.size() > kMaxFrames) fail(name, std::to_string(frames.size()) + " frames, at most 16 fit a sprite set");
  Bytes out;
  for (size_t i = 0; i < frames.size(); ++i) {
    const IndexedImage& f = frames[i];
    // The length counts the two size fields but not itself: a 2 x 3 frame has length 10 and takes
    // 12 bytes.
    const size_t length = 4 + f.pixels.size();
    if (f.width <= 0 || f.height <= 0) fail(name, "frame " + std::to_string(i + 1) + " has no pixels");
    if (length > 0xFFFF) fail(name, "frame " + std::to_string(i + 1) + " is larger than 65535 bytes");
    append16(out, uint32_t(length));
    append16(out, uint32_t(f.width));
    append16(out, uint32_t(f.height));
    out.insert(out.end(), f.pixels.begin(), f.pixels.end());
  }
  return out;
}

std::vector<IndexedImage> decode(const Bytes& file, const std::string& name) {
  std::vector<IndexedImage> frames;
  size_t at = 0;
  // `at` never passes the end, so the unsigned difference cannot wrap. An empty file gives no
  // frames.
  while (file.size() - at >= 2) {
    const std::string frame = "frame " + std::to_string(frames.size() + 1);
    if (frames.size() == kMaxFrames) fail(name, "more than 16 frames");
    const uint32_t length = get16(&file[at]);
    at += 2;
    if (file.size() - at < length)
      fail(name,
           frame + " needs " + std::to_string(length) + " bytes, the file holds " + std::to_string(file.size() - at));
    // Must precede the reads below: a final record of length 3 would otherwise be read past its
    // end.
    if (length < 4) fail(name, frame + " is shorter than its width and height");
    const int width = get16(&file[at]), height = get16(&file[at + 2]);
    if (width == 0 || height == 0) fail(name, frame + " has no pixels");
    // Unsigned, because 65535 x 65535 overflows a signed 32-bit int but fits here.
    if (uint32_t(width) * uint32_t(height) + 4 != length)
      fail(name, frame + " length " + std::to_string(length) + " does not match " + std::to_string(width) + " x " +
                     std::to_string(height));
    IndexedImage image = blankImage(width, height);
    std::copy_n(file.begin() + ptrdiff_t(at + 4), image.pixels.size(), image.pixels.begin());
    frames.push_back(std::move(image));
    at += length;
  }
  return frames;
}

}  // namespace assetkit::sprites
