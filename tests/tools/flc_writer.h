// SPDX-License-Identifier: GPL-2.0-or-later
// Test support: a small FLC writer of the tests' own, chunk by chunk as the format describes them, for the kit's reader.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/assetkit/files.h"
#include "tools/assetkit/image.h"

namespace assetkit::test::flc {

// One chunk: its type and its data (after the 6-byte chunk header).
struct Chunk {
  uint16_t type;
  Bytes data;
};

// Chunk data, each written from the pictures alone.
Bytes colour256(const Rgb8& palette);                                    // one packet of all 256 entries
Bytes colour64Changes(const Rgb8& before, const Rgb8& after);            // packets of the changed entries, 6-bit
Bytes byteRun(const IndexedImage& image);                                // every row: fills and copies
Bytes lineDelta(const IndexedImage& before, const IndexedImage& after);  // first changed row on, byte packets
// Changed rows only: skip-row opcodes, the last-pixel opcode on odd widths, pair packets.
Bytes wordDelta(const IndexedImage& before, const IndexedImage& after);
// Rows of the width rounded up to four bytes (with four-aligned widths, exactly width x height).
Bytes copy(const IndexedImage& image);
// A postage stamp: a 4 x 3 thumbnail as a byte run.
Bytes thumbnail();

struct Options {
  uint16_t magic = 0xAF12;
  uint32_t speed = 50;       // FLC: milliseconds; FLI: 1/70 s
  bool padOddChunks = true;  // a pad byte after odd data, counted in the size, as real writers leave
  bool prefix = false;       // a prefix chunk (settings) before the first frame
  bool cel = false;          // the prefix holds cel data
};

// The file: header, optional prefix, then one frame chunk per list of chunks
// (the last list being the ring frame, not counted in the header).
Bytes file(int width, int height, const std::vector<std::vector<Chunk>>& frames, const Options& options = {});

}  // namespace assetkit::test::flc
