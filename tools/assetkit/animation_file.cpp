// SPDX-License-Identifier: GPL-2.0-or-later
// Animation files: FLI (magic AF11h), 320 x 200, with colour, line-delta, black, byte-run and copy chunks.
#include "tools/assetkit/animation_file.h"

#include <algorithm>
#include <array>

namespace assetkit::animation {
namespace {

constexpr size_t kPixels = size_t(kWidth) * kHeight;
constexpr int kShortestFill = 3;  // shorter runs cost less inside a copy packet
// Inside a changed stretch of a line delta, a fill splits the copy around it
// into two packets: it pays only from five equal pixels on.
constexpr int kShortestDeltaFill = 5;
// Changed stretches this many unchanged pixels apart or fewer are joined into
// one: copying the unchanged pixels costs no more than a packet header.
constexpr int kLongestJoinedGap = 2;

// ---------------------------------------------------------------- encoding --

void beginChunk(Bytes& out, size_t& start, uint16_t type) {
  start = out.size();
  append32(out, 0);
  append16(out, type);
}

void endChunk(Bytes& out, size_t start) { put32(&out[start], uint32_t(out.size() - start)); }

// Packets for the entries that differ, one a run of changed entries. A colour
// chunk of an odd number of entries would have an odd length: one packet then
// takes in one unchanged neighbour.
void appendColourChunk(Bytes& out, const Dac& from, const Dac& to, bool whole) {
  std::array<bool, 256> changed{};
  for (int i = 0; i < 256; ++i)
    changed[i] = whole || !std::equal(from.data() + i * 3, from.data() + i * 3 + 3, to.data() + i * 3);
  struct Run {
    int first, count;
  };
  std::vector<Run> runs;
  for (int i = 0; i < 256;) {
    if (!changed[i]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 256 && changed[j]) ++j;
    runs.push_back({i, j - i});
    i = j;
  }
  int entries = 0;
  for (const Run& r : runs) entries += r.count;
  if (entries % 2 == 1) {  // fewer than 256 entries, so some entry lies outside every run
    if (runs.back().first + runs.back().count < 256) {
      ++runs.back().count;
    } else {
      for (size_t i = 0; i < runs.size(); ++i) {
        const int previousEnd = i == 0 ? 0 : runs[i - 1].first + runs[i - 1].count;
        if (runs[i].first > previousEnd) {
          --runs[i].first;
          ++runs[i].count;
          break;
        }
      }
    }
  }
  size_t start;
  beginChunk(out, start, kColour64);
  append16(out, uint32_t(runs.size()));
  int index = 0;
  for (const Run& r : runs) {
    out.push_back(uint8_t(r.first - index));
    out.push_back(uint8_t(r.count));  // 256 is stored as 0
    out.insert(out.end(), to.data() + r.first * 3, to.data() + (r.first + r.count) * 3);
    index = r.first + r.count;
  }
  endChunk(out, start);
}

// One line of a byte run: fills for runs of three or more, copies between.
void appendByteRunLine(Bytes& out, const uint8_t* row) {
  const size_t countAt = out.size();
  out.push_back(0);
  int packets = 0, x = 0;
  while (x < kWidth) {
    int run = 1;
    while (x + run < kWidth && run < 127 && row[x + run] == row[x]) ++run;
    if (run >= kShortestFill) {
      out.push_back(uint8_t(run));
      out.push_back(row[x]);
      x += run;
    } else {
      int copy = 0;
      while (x + copy < kWidth && copy < 128) {
        int ahead = 1;
        while (x + copy + ahead < kWidth && ahead < kShortestFill && row[x + copy + ahead] == row[x + copy]) ++ahead;
        if (ahead >= kShortestFill) break;
        ++copy;
      }
      out.push_back(uint8_t(-copy));
      out.insert(out.end(), row + x, row + x + copy);
      x += copy;
    }
    ++packets;
  }
  out[countAt] = uint8_t(packets);
}

void appendByteRunChunk(Bytes& out, const IndexedImage& image) {
  size_t start;
  beginChunk(out, start, kByteRun);
  for (int y = 0; y < kHeight; ++y) appendByteRunLine(out, &image.pixels[size_t(y) * kWidth]);
  endChunk(out, start);
}

// One line of a line delta: a packet for each stretch of changed pixels
// (stretches at most kLongestJoinedGap unchanged pixels apart are joined),
// split into fills for runs of kShortestDeltaFill or more and copies between.
// Fewer, longer packets make a smaller file that also decodes faster. Returns
// the packet count.
int appendDeltaLine(Bytes& out, const uint8_t* before, const uint8_t* after) {
  int packets = 0, position = 0, x = 0;
  auto packet = [&](int at, int8_t size, const uint8_t* data, int dataBytes) {
    while (at - position > 255) {  // a skip too long for one byte: an empty packet first
      out.push_back(255);
      out.push_back(0);
      position += 255;
      ++packets;
    }
    out.push_back(uint8_t(at - position));
    out.push_back(uint8_t(size));
    out.insert(out.end(), data, data + dataBytes);
    ++packets;
  };
  while (x < kWidth) {
    if (before[x] == after[x]) {
      ++x;
      continue;
    }
    int end = x + 1;
    for (;;) {
      while (end < kWidth && before[end] != after[end]) ++end;
      int gap = 0;
      while (end + gap < kWidth && gap <= kLongestJoinedGap && before[end + gap] == after[end + gap]) ++gap;
      if (gap <= kLongestJoinedGap && end + gap < kWidth)
        end += gap;
      else
        break;
    }
    for (int p = x; p < end;) {
      int run = 1;
      while (p + run < end && run < 128 && after[p + run] == after[p]) ++run;
      if (run >= kShortestDeltaFill) {
        packet(p, int8_t(-run), &after[p], 1);
        position = p + run;
        p += run;
      } else {
        int copy = 0;
        while (p + copy < end && copy < 127) {
          int ahead = 1;
          while (p + copy + ahead < end && ahead < kShortestDeltaFill && after[p + copy + ahead] == after[p + copy])
            ++ahead;
          if (ahead >= kShortestDeltaFill) break;
          ++copy;
        }
        packet(p, int8_t(copy), &after[p], copy);
        position = p + copy;
        p += copy;
      }
    }
    x = end;
  }
  return packets;
}

// A line-delta chunk from the first to the last changed row; empty when the
// pictures agree.
Bytes lineDeltaChunk(const uint8_t* before, const uint8_t* after) {
  int first = 0, last = kHeight - 1;
  auto same = [&](int y) { return std::equal(before + y * kWidth, before + (y + 1) * kWidth, after + y * kWidth); };
  while (first < kHeight && same(first)) ++first;
  if (first == kHeight) return {};
  while (same(last)) --last;
  Bytes out;
  size_t start;
  beginChunk(out, start, kLineDelta);
  append16(out, uint32_t(first));
  append16(out, uint32_t(last - first + 1));
  for (int y = first; y <= last; ++y) {
    const size_t countAt = out.size();
    out.push_back(0);
    out[countAt] = uint8_t(appendDeltaLine(out, before + y * kWidth, after + y * kWidth));
  }
  endChunk(out, start);
  return out;
}

Bytes copyChunk(const IndexedImage& image) {
  Bytes out;
  size_t start;
  beginChunk(out, start, kCopy);
  out.insert(out.end(), image.pixels.begin(), image.pixels.end());
  endChunk(out, start);
  return out;
}

Bytes blackChunk() {
  Bytes out;
  size_t start;
  beginChunk(out, start, kBlack);
  endChunk(out, start);
  return out;
}

// The pixel chunks that turn `before` into `after`, smallest first.
Bytes pixelChunks(const IndexedImage& before, const IndexedImage& after, uint16_t& chunks) {
  static const std::vector<uint8_t> black(kPixels, 0);
  Bytes best = lineDeltaChunk(before.pixels.data(), after.pixels.data());
  chunks = best.empty() ? 0 : 1;
  if (best.empty()) return best;
  auto consider = [&](Bytes candidate, uint16_t count) {
    if (candidate.size() < best.size()) {
      best = std::move(candidate);
      chunks = count;
    }
  };
  consider(copyChunk(after), 1);
  if (after.pixels == black) {
    consider(blackChunk(), 1);
  } else {
    Bytes both = blackChunk();
    const Bytes delta = lineDeltaChunk(black.data(), after.pixels.data());
    both.insert(both.end(), delta.begin(), delta.end());
    consider(std::move(both), 2);
  }
  return best;
}

void appendFrame(Bytes& out, const Bytes& body, uint16_t chunks, size_t number, const std::string& name) {
  Bytes padded = body;
  if (padded.size() % 2 == 1) {  // pad the last chunk to an even size
    padded.push_back(0);
    size_t at = 0, last = 0;
    for (uint16_t i = 0; i < chunks; ++i) {
      last = at;
      at += get32(&padded[at]);
    }
    put32(&padded[last], get32(&padded[last]) + 1);
  }
  if (padded.size() > kFrameBufferBytes)
    fail(name, "frame " + std::to_string(number) + " needs " + std::to_string(padded.size()) +
                   " bytes, more than the player's 65534");
  append32(out, uint32_t(kFrameHeaderBytes + padded.size()));
  append16(out, kFrameMagic);
  append16(out, chunks);
  out.insert(out.end(), 8, 0);
  out.insert(out.end(), padded.begin(), padded.end());
}

}  // namespace

Encoder::Encoder(uint16_t speed, std::string name) : name_(std::move(name)), out_(kFileHeaderBytes, 0) {
  put16(&out_[kMagicAt], kFliMagic);
  put16(&out_[kWidthAt], kWidth);
  put16(&out_[kHeightAt], kHeight);
  put16(&out_[kDepthAt], 8);
  put16(&out_[kSpeedAt], speed);
}

void Encoder::appendChange(const Picture& before, const Picture& after) {
  Bytes body;
  uint16_t chunks = 0;
  if (before.palette != after.palette) {
    appendColourChunk(body, before.palette, after.palette, false);
    ++chunks;
  }
  uint16_t pixelChunkCount = 0;
  const Bytes pixels = pixelChunks(before.image, after.image, pixelChunkCount);
  body.insert(body.end(), pixels.begin(), pixels.end());
  appendFrame(out_, body, uint16_t(chunks + pixelChunkCount), count_ + 1, name_);
}

void Encoder::add(const Picture& picture) {
  if (picture.image.width != kWidth || picture.image.height != kHeight)
    fail(name_, "picture " + std::to_string(count_ + 1) + " is " + std::to_string(picture.image.width) + " x " +
                    std::to_string(picture.image.height) + ", not 320 x 200");
  if (count_ == 0xFFFF) fail(name_, "more than 65535 pictures");
  if (count_ == 0) {
    Bytes body;
    appendColourChunk(body, Dac{}, picture.palette, true);
    appendByteRunChunk(body, picture.image);
    appendFrame(out_, body, 2, 1, name_);
    first_ = picture;
  } else {
    appendChange(previous_, picture);
  }
  previous_ = picture;
  ++count_;
}

Bytes Encoder::finish() {
  if (count_ == 0) fail(name_, "an animation needs at least one picture");
  appendChange(previous_, first_);  // the ring frame turns the last back into the first
  put16(&out_[kFrameCountAt], uint32_t(count_));
  put32(&out_[kFileSizeAt], uint32_t(out_.size()));
  return std::move(out_);
}

Bytes encode(const std::vector<Picture>& pictures, uint16_t speed, const std::string& name) {
  Encoder encoder(speed, name);
  for (const Picture& p : pictures) encoder.add(p);
  return encoder.finish();
}

FileInfo describe(const Bytes& file, const std::string& name) {
  if (file.size() < kFileHeaderBytes) fail(name, "too short for an animation file");
  if (get16(&file[kMagicAt]) != kFliMagic) fail(name, "not an FLI animation (magic is not AF11h)");
  FileInfo info;
  info.fileSize = get32(&file[kFileSizeAt]);
  info.frameCount = get16(&file[kFrameCountAt]);
  info.width = get16(&file[kWidthAt]);
  info.height = get16(&file[kHeightAt]);
  info.depth = get16(&file[kDepthAt]);
  info.speed = get16(&file[kSpeedAt]);
  size_t at = kFileHeaderBytes;
  for (uint32_t n = 1; n <= uint32_t(info.frameCount) + 1; ++n) {
    const std::string frame = "frame " + std::to_string(n);
    if (file.size() - at < kFrameHeaderBytes) fail(name, frame + " is missing (file ends early)");
    FrameInfo f;
    f.size = get32(&file[at + kFrameSizeAt]);
    if (f.size < kFrameHeaderBytes || f.size - kFrameHeaderBytes > kFrameBufferBytes)
      fail(name, frame + " size " + std::to_string(f.size) + " is outside 16..65550");
    if (file.size() - at < f.size) fail(name, frame + " runs past the end of the file");
    // The chunk kinds, walked by their size fields as far as they stay inside the frame.
    walkChunksBySize(file.data(), at + kFrameHeaderBytes, at + f.size, get16(&file[at + kFrameChunkCountAt]),
                     [&](const ChunkAt& c) {
                       f.chunkTypes.push_back(c.type);
                       return true;
                     });
    info.frames.push_back(std::move(f));
    at += info.frames.back().size;
  }
  return info;
}

}  // namespace assetkit::animation
