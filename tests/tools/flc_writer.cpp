// SPDX-License-Identifier: GPL-2.0-or-later
// Test support: a small FLC writer of the tests' own, chunk by chunk as the format describes them, for the kit's reader.
#include "tests/tools/flc_writer.h"

#include <algorithm>
#include <stdexcept>

namespace assetkit::test::flc {
namespace {

// A row as packets of a byte run: runs of three or more equal bytes as fills, the rest as copies.
void byteRunRow(Bytes& out, const uint8_t* row, int width) {
  // The packet count comes before the packets but is known only after them, so its place is
  // reserved and filled at the end.
  const size_t countAt = out.size();
  out.push_back(0);
  int packets = 0;
  for (int x = 0; x < width;) {
    int run = 1;
    while (x + run < width && run < 127 && row[x + run] == row[x]) ++run;
    // In a byte run a positive count means a fill and a negative one a copy, the reverse of the
    // delta chunks below. The row 5 5 5 7 8 becomes 3, 5, then 0xFE, 7, 8, with a packet count of
    // 2.
    if (run >= 3) {
      out.push_back(uint8_t(run));
      out.push_back(row[x]);
      x += run;
    } else {
      // The copy stops where three equal bytes begin, leaving them to the next fill. No such
      // triple starts at x itself, so n reaches at least 1 and the loop advances.
      int n = 0;
      while (x + n < width && n < 128 &&
             !(x + n + 2 < width && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2]))
        ++n;
      out.push_back(uint8_t(-n));
      out.insert(out.end(), row + x, row + x + n);
      x += n;
    }
    ++packets;
  }
  out[countAt] = uint8_t(packets);  // only a hint: wide rows overflow it, readers go by the width
}

// Both pictures must have the same width, since one row's length serves for the two.
bool sameRow(const IndexedImage& a, const IndexedImage& b, int y) {
  return std::equal(&a.pixels[size_t(y) * a.width], &a.pixels[size_t(y + 1) * a.width], &b.pixels[size_t(y) * b.width]);
}

}  // namespace

Bytes colour256(const Rgb8& palette) {
  Bytes out;
  append16(out, 1);
  out.push_back(0);  // skip
  out.push_back(0);  // 256 entries
  out.insert(out.end(), palette.begin(), palette.end());
  return out;
}

Bytes colour64Changes(const Rgb8& before, const Rgb8& after) {
  Bytes packets;
  int count = 0, last = 0;
  for (int i = 0; i < 256;) {
    auto changed = [&](int k) { return !std::equal(&before[3 * k], &before[3 * k + 3], &after[3 * k]); };
    if (!changed(i)) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 256 && changed(j)) ++j;
    // The skip counts from the end of the previous packet, not from entry 0. If entries 3, 4 and
    // 10 change, the packets begin 3, 2 and then 5, 1.
    packets.push_back(uint8_t(i - last));
    packets.push_back(uint8_t(j - i));  // 256 is stored as 0
    // Dropping the low two bits loses nothing when the new palette was widened from 6 bits, as
    // testPalette's is.
    for (int k = i * 3; k < j * 3; ++k) packets.push_back(uint8_t(after[size_t(k)] >> 2));
    ++count;
    last = j;
    i = j;
  }
  Bytes out;
  append16(out, uint32_t(count));
  out.insert(out.end(), packets.begin(), packets.end());
  return out;
}

Bytes byteRun(const IndexedImage& image) {
  Bytes out;
  for (int y = 0; y < image.height; ++y) byteRunRow(out, &image.pixels[size_t(y) * image.width], image.width);
  return out;
}

Bytes lineDelta(const IndexedImage& before, const IndexedImage& after) {
  int first = 0, last = after.height - 1;
  while (first < after.height && sameRow(before, after, first)) ++first;
  // Equal pictures still give a valid chunk: the range shrinks to row 0, which is written with no
  // packets, as the bytes 0, 0, 1, 0, 0.
  if (first == after.height) first = last = 0;
  while (last > first && sameRow(before, after, last)) --last;
  Bytes out;
  append16(out, uint32_t(first));
  append16(out, uint32_t(last - first + 1));
  // Unchanged rows inside the range cannot be left out, because the format has no row skip here;
  // each costs one zero count byte.
  for (int y = first; y <= last; ++y) {
    const uint8_t* b = &before.pixels[size_t(y) * after.width];
    const uint8_t* a = &after.pixels[size_t(y) * after.width];
    const size_t countAt = out.size();
    out.push_back(0);
    int packets = 0, at = 0;
    for (int x = 0; x < after.width;) {
      if (a[x] == b[x]) {
        ++x;
        continue;
      }
      // For a gap of 600 pixels this writes two empty copies, covering 510, and leaves 90 for the
      // real packet's skip byte.
      while (x - at > 255) {  // a skip longer than a byte: an empty copy first
        out.push_back(255);
        out.push_back(0);
        at += 255;
        ++packets;
      }
      int n = 1;
      while (x + n < after.width && n < 127 && a[x + n] != b[x + n]) ++n;
      // A negative count means a fill here. Three changed pixels of value 200 after ten unchanged
      // ones become 10, 0xFD, 200.
      bool fill = n >= 2 && std::all_of(a + x, a + x + n, [&](uint8_t v) { return v == a[x]; });
      out.push_back(uint8_t(x - at));
      if (fill) {
        out.push_back(uint8_t(-n));
        out.push_back(a[x]);
      } else {
        out.push_back(uint8_t(n));
        out.insert(out.end(), a + x, a + x + n);
      }
      x += n;
      at = x;
      ++packets;
    }
    // The count has a single byte and readers of this chunk rely on it, so a larger number must
    // not be cut off silently.
    if (packets > 255) throw std::logic_error("a line delta row of more than 255 packets");
    out[countAt] = uint8_t(packets);
  }
  return out;
}

Bytes wordDelta(const IndexedImage& before, const IndexedImage& after) {
  const int w = after.width;
  const int pairs = w / 2;
  Bytes out;
  append16(out, 0);  // the count of rows with packets, set at the end
  int rows = 0, skipped = 0;
  for (int y = 0; y < after.height; ++y) {
    if (sameRow(before, after, y)) {
      ++skipped;
      continue;
    }
    // The 16-bit negative of the number of rows, 0xFFFF for one row, has its top two bits set,
    // which marks a skip. Since it is written just before a changed row, unchanged rows at the
    // bottom add nothing.
    if (skipped) append16(out, uint32_t(0x10000 - skipped));  // skip rows
    skipped = 0;
    const uint8_t* b = &before.pixels[size_t(y) * w];
    const uint8_t* a = &after.pixels[size_t(y) * w];
    // The top bits 10 mark this opcode, and it must precede the packet count, which ends the row's
    // opcodes. Pairs cover an even number of pixels and would miss this column.
    if (w % 2 == 1 && a[w - 1] != b[w - 1]) append16(out, 0x8000u | a[w - 1]);  // the odd last pixel
    Bytes packets;
    int count = 0, at = 0;
    for (int p = 0; p < pairs;) {
      auto changed = [&](int k) { return a[2 * k] != b[2 * k] || a[2 * k + 1] != b[2 * k + 1]; };
      if (!changed(p)) {
        ++p;
        continue;
      }
      // Skips are stored in pixels while p and at count pairs. An empty copy moves 254 pixels, or
      // 127 pairs, to stay on a pair boundary: a gap of 200 pairs takes one and leaves 73, stored
      // as 146.
      while (2 * (p - at) > 255) {  // a skip longer than a byte: an empty copy first
        packets.push_back(254);
        packets.push_back(0);
        at += 127;
        ++count;
      }
      int n = 1;
      while (p + n < pairs && n < 127 && changed(p + n)) ++n;
      bool fill = n >= 2;
      // A fill repeats a whole pair, so both bytes must match the first pair; three pairs of 5, 6
      // become 0xFD, 5, 6 after the skip.
      for (int k = 1; k < n && fill; ++k) fill = a[2 * (p + k)] == a[2 * p] && a[2 * (p + k) + 1] == a[2 * p + 1];
      packets.push_back(uint8_t(2 * (p - at)));
      if (fill) {
        packets.push_back(uint8_t(-n));
        packets.push_back(a[2 * p]);
        packets.push_back(a[2 * p + 1]);
      } else {
        packets.push_back(uint8_t(n));
        packets.insert(packets.end(), a + 2 * p, a + 2 * (p + n));
      }
      p += n;
      at = p;
      ++count;
    }
    // Written even when it is zero, as in a row where just the odd last pixel changed.
    append16(out, uint32_t(count));
    out.insert(out.end(), packets.begin(), packets.end());
    ++rows;
  }
  put16(&out[0], uint32_t(rows));
  return out;
}

Bytes copy(const IndexedImage& image) {
  // Rounds up to a multiple of four: a width of 17 gives 20, so three filler bytes follow each
  // row, and a width of 320 gets none.
  const int stride = (image.width + 3) / 4 * 4;
  Bytes out;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = &image.pixels[size_t(y) * image.width];
    out.insert(out.end(), row, row + image.width);
    out.insert(out.end(), size_t(stride - image.width), 0xEE);
  }
  return out;
}

Bytes thumbnail() {
  Bytes out;
  append16(out, 3);  // height
  append16(out, 4);  // width
  append16(out, 1);  // translation: the six-cube palette
  Bytes run;
  for (int y = 0; y < 3; ++y) run.insert(run.end(), {1, 4, uint8_t(y)});
  // The size covers the inner chunk's own 6-byte header and its 9 data bytes, 15 in all; the whole
  // thumbnail comes to 21 bytes, an odd length that file() may pad.
  append32(out, uint32_t(6 + run.size()));
  append16(out, 15);
  out.insert(out.end(), run.begin(), run.end());
  return out;
}

Bytes file(int width, int height, const std::vector<std::vector<Chunk>>& frames, const Options& o) {
  Bytes out(128, 0);
  put16(&out[4], o.magic);
  // The last list is the ring frame and is not counted, so frames must hold at least one list.
  put16(&out[6], uint32_t(frames.size() - 1));
  put16(&out[8], uint32_t(width));
  put16(&out[10], uint32_t(height));
  put16(&out[12], 8);
  put16(&out[14], 3);
  // The speed field is 32 bits wide in an FLC but 16 in an FLI.
  if (o.magic == 0xAF12)
    put32(&out[16], o.speed);
  else
    put16(&out[16], o.speed);
  put16(&out[38], 1);  // aspect 1:1
  put16(&out[40], 1);
  if (o.prefix) {
    Bytes prefix;
    append32(prefix, 0);
    append16(prefix, 0xF100);
    append16(prefix, o.cel ? 1 : 0);
    prefix.insert(prefix.end(), 8, 0);
    if (o.cel) {  // cel data: centre, stretch, rotation, frame, transparent colour...
      append32(prefix, 64);
      append16(prefix, 3);
      append16(prefix, 160);
      append16(prefix, 0xFFF6);  // -10
      // The 64 bytes include the 10 already written for this inner chunk.
      prefix.insert(prefix.end(), 64 - 10, 0);
    }
    put32(&prefix[0], uint32_t(prefix.size()));
    out.insert(out.end(), prefix.begin(), prefix.end());
  }
  for (size_t f = 0; f < frames.size(); ++f) {
    // With a single frame this field keeps its zero. Both offsets are taken after the prefix has
    // been added, so they point past it.
    if (f == 1) put32(&out[84], uint32_t(out.size()));  // offset of the second frame
    if (f == 0) put32(&out[80], uint32_t(out.size()));
    const size_t at = out.size();
    append32(out, 0);
    append16(out, 0xF1FA);
    append16(out, uint32_t(frames[f].size()));
    out.insert(out.end(), 8, 0);
    for (const Chunk& c : frames[f]) {
      // The pad byte is counted in the chunk's size, so a reader stepping by size lands on the
      // next header: 21 data bytes give 6 + 21 + 1 = 28.
      const bool pad = o.padOddChunks && c.data.size() % 2 == 1;
      append32(out, uint32_t(6 + c.data.size() + pad));
      append16(out, c.type);
      out.insert(out.end(), c.data.begin(), c.data.end());
      if (pad) out.push_back(0);
    }
    // Sizes are filled in once the contents are complete, here with the 16-byte frame header
    // included and below for the whole file.
    put32(&out[at], uint32_t(out.size() - at));
  }
  put32(&out[0], uint32_t(out.size()));
  return out;
}

}  // namespace assetkit::test::flc
