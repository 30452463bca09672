// SPDX-License-Identifier: GPL-2.0-or-later
// The FLIC family as other tools write it: FLI (AF11h), FLC (AF12h), Animator cels and old Animator cels (9119h).
//
// Chunks are walked by their size fields, as the format says and as other
// readers do (the game's own player walks FLI chunks by their contents instead;
// see anim/decoder.cpp). Every read is checked against the end of its chunk,
// every write against the picture.
#include "tools/assetkit/flic_file.h"

#include <algorithm>
#include <cstring>

namespace assetkit::flic {
namespace {

constexpr size_t kPrefixHeaderBytes = 16;

// The rest of one chunk: take() hands out the next n bytes, or nullptr when fewer are left.
struct Reader {
  const uint8_t* next;
  const uint8_t* end;
  bool ranShort = false;  // the contents wanted more than the chunk holds

  size_t left() const { return size_t(end - next); }
  const uint8_t* take(size_t n) {
    if (left() < n) {
      ranShort = true;
      return nullptr;
    }
    const uint8_t* p = next;
    next += n;
    return p;
  }
};

// The picture as the chunks write it: each line written by position, nothing past its end.
struct Canvas {
  Picture& picture;
  int width() const { return picture.image.width; }
  int height() const { return picture.image.height; }
  uint8_t* row(int y) { return &picture.image.pixels[size_t(y) * size_t(width())]; }
  void fill(int y, long x, uint8_t value, long n) {
    if (x >= width() || n <= 0) return;
    std::memset(row(y) + x, value, size_t(std::min<long>(n, width() - x)));
  }
  void copy(int y, long x, const uint8_t* from, long n) {
    if (x >= width() || n <= 0) return;
    std::memcpy(row(y) + x, from, size_t(std::min<long>(n, width() - x)));
  }
};

uint8_t widen(uint8_t v) { return widen6(uint8_t(v & 63)); }

// Packets of (skip, count, 3 x count values); count 0 means 256. An index that
// passes 255 starts again at 0.
void decodeColour(Reader& in, Picture& picture, bool sixBits) {
  Rgb8& palette = picture.palette;
  const uint8_t* p = in.take(2);
  if (!p) return;
  unsigned index = 0;
  for (uint16_t packets = get16(p); packets > 0; --packets) {
    const uint8_t* packet = in.take(2);
    if (!packet) return;
    index += packet[0];
    const unsigned count = packet[1] == 0 ? 256 : packet[1];
    const uint8_t* values = in.take(3 * count);
    if (!values) return;
    for (unsigned i = 0; i < count; ++i, ++index) {
      if (index >= 256) index = 0;
      picture.paletteSet.set(index);
      for (int c = 0; c < 3; ++c) {
        const uint8_t v = values[3 * i + c];
        palette[3 * index + c] = sixBits ? widen(v) : v;
      }
    }
  }
}

// Rows from a first row on; each a count of packets (skip, size): size > 0
// copies size bytes, < 0 fills -size with one byte.
void decodeLineDelta(Reader& in, Canvas& c) {
  const uint8_t* p = in.take(4);
  if (!p) return;
  int y = get16(p);
  for (unsigned lines = get16(p + 2); lines > 0 && y < c.height(); --lines, ++y) {
    const uint8_t* count = in.take(1);
    if (!count) return;
    long x = 0;
    for (unsigned packets = *count; packets > 0; --packets) {
      const uint8_t* packet = in.take(2);
      if (!packet) return;
      x += packet[0];
      const int size = int8_t(packet[1]);
      if (size > 0) {
        const uint8_t* data = in.take(size_t(size));
        if (!data) return;
        c.copy(y, x, data, size);
        x += size;
      } else if (size < 0) {
        const uint8_t* value = in.take(1);
        if (!value) return;
        c.fill(y, x, *value, -size);
        x -= size;
      }
    }
  }
}

// Rows of word packets, led by words of opcodes: C000h and up skips -word rows,
// 8000h..BFFFh sets the row's last pixel, anything below 4000h is the count of
// packets (skip, size): size > 0 copies size pixel pairs, < 0 fills -size pairs.
void decodeWordDelta(Reader& in, Canvas& c) {
  const uint8_t* p = in.take(2);
  if (!p) return;
  int y = 0;
  for (unsigned lines = get16(p); lines > 0 && y < c.height();) {
    const uint8_t* w = in.take(2);
    if (!w) return;
    const uint16_t word = get16(w);
    if ((word & 0xC000) == 0xC000) {
      y += 0x10000 - word;
    } else if ((word & 0xC000) == 0x8000) {
      c.row(y)[c.width() - 1] = uint8_t(word);
    } else if ((word & 0xC000) == 0) {
      long x = 0;
      for (unsigned packets = word; packets > 0; --packets) {
        const uint8_t* packet = in.take(2);
        if (!packet) return;
        x += packet[0];
        const int size = int8_t(packet[1]);
        if (size >= 0) {
          const uint8_t* data = in.take(2 * size_t(size));
          if (!data) return;
          c.copy(y, x, data, 2L * size);
          x += 2L * size;
        } else {
          const uint8_t* pair = in.take(2);
          if (!pair) return;
          for (int i = 0; i < -size; ++i, x += 2) {
            c.fill(y, x, pair[0], 1);
            c.fill(y, x + 1, pair[1], 1);
          }
        }
      }
      ++y;
      --lines;
    }  // 4000h..7FFFh is no opcode of the format: passed over
  }
}

// Every row from the top: a count byte (not relied on: it overflows on wide
// pictures), then packets until the row is full: size > 0 fills size pixels
// with one byte, < 0 copies -size bytes.
void decodeByteRun(Reader& in, Canvas& c) {
  for (int y = 0; y < c.height(); ++y) {
    if (!in.take(1)) return;
    for (long x = 0; x < c.width();) {
      const uint8_t* p = in.take(1);
      if (!p) return;
      const int size = int8_t(*p);
      if (size > 0) {
        const uint8_t* value = in.take(1);
        if (!value) return;
        c.fill(y, x, *value, size);
        x += size;
      } else if (size < 0) {
        const uint8_t* data = in.take(size_t(-size));
        if (!data) return;
        c.copy(y, x, data, -size);
        x -= size;
      } else {
        return;  // a packet of no pixels would never fill the row
      }
    }
  }
}

// The pixels row by row: rows of the width, or, as some writers lay them out
// and other readers take them, of the width rounded up to a multiple of four.
void decodeCopy(Reader& in, Canvas& c) {
  const size_t width = size_t(c.width()), height = size_t(c.height());
  const size_t alignedWidth = (width + 3) / 4 * 4;
  const size_t rowBytes = in.left() >= alignedWidth * height ? alignedWidth : width;
  const uint8_t* pixels = in.take(rowBytes * height);
  if (!pixels) return;
  for (size_t y = 0; y < height; ++y) std::memcpy(c.row(int(y)), pixels + y * rowBytes, width);
}

void decodeBlack(Reader&, Canvas& c) { std::fill(c.picture.image.pixels.begin(), c.picture.image.pixels.end(), 0); }

// The chunk types the reader decodes: a new type is a row here and its function above.
struct ChunkKind {
  uint16_t type;
  const char* name;
  void (*decode)(Reader& in, Canvas& c);  // nullptr: passed over
};

void decodeColour256(Reader& in, Canvas& c) { decodeColour(in, c.picture, false); }
void decodeColour64(Reader& in, Canvas& c) { decodeColour(in, c.picture, true); }

constexpr ChunkKind kChunkKinds[] = {
    {kColour256, "colour (8-bit)", decodeColour256},
    {kWordDelta, "word delta", decodeWordDelta},
    {kColour64, "colour (6-bit)", decodeColour64},
    {kLineDelta, "line delta", decodeLineDelta},
    {kBlack, "black", decodeBlack},
    {kByteRun, "byte run", decodeByteRun},
    {kCopy, "copy", decodeCopy},
    {kThumbnail, "thumbnail", nullptr},
};

const ChunkKind* kindOfChunk(uint16_t type) {
  for (const ChunkKind& k : kChunkKinds)
    if (k.type == type) return &k;
  return nullptr;
}

// Whether the game's player decodes chunks of this type (it takes any other as a bare header).
bool playerKnows(uint16_t type) {
  return type == kColour64 || type == kLineDelta || type == kBlack || type == kByteRun || type == kCopy;
}

// The chunks of one frame body, each walked by its size and cut at the body's end.
// The frame's misfits go to misfit (see decode).
void decodeFrame(const uint8_t* body, size_t bodyBytes, uint16_t chunkCount, Picture& picture, size_t frame,
                 const std::function<void(const Misfit&)>& misfit) {
  Canvas canvas{picture};
  std::vector<Misfit> found;
  size_t index = 0;
  const size_t chunks = walkChunksBySize(body, 0, bodyBytes, chunkCount, [&](const ChunkAt& at) {
    Reader chunk{body + at.at + kChunkHeaderBytes, body + at.at + at.bytes};
    const ChunkKind* kind = kindOfChunk(at.type);
    if (kind && kind->decode) kind->decode(chunk, canvas);
    ++index;
    // What a reader by contents takes of it: the player knows the FLI's kinds only.
    const size_t contents = playerKnows(at.type) ? size_t(chunk.next - (body + at.at)) : kChunkHeaderBytes;
    if (misfit && (chunk.ranShort || contents != at.size))
      found.push_back({frame, index, 0, at.type, at.size, chunk.ranShort ? at.size + 1 : uint32_t(contents)});
    return true;
  });
  for (Misfit& m : found) {
    m.chunksInFrame = chunks;
    misfit(m);
  }
}

// Whether a prefix chunk at `at` holds cel data; its place goes to x, y.
bool prefixHoldsCel(const Bytes& file, size_t at, int16_t& x, int16_t& y) {
  const size_t end = at + std::min<size_t>(get32(&file[at]), file.size() - at);
  bool cel = false;
  walkChunksBySize(file.data(), at + kPrefixHeaderBytes, end, SIZE_MAX, [&](const ChunkAt& sub) {
    if (sub.type != kCelDataChunk) return true;
    if (sub.bytes >= 10) {
      x = int16_t(get16(&file[sub.at + 6]));
      y = int16_t(get16(&file[sub.at + 8]));
    }
    cel = true;
    return false;
  });
  return cel;
}

// The chunks between the header and the first frame; a prefix with cel data makes a cel.
bool findCel(const Bytes& file, int16_t& x, int16_t& y) {
  bool cel = false;
  walkChunksBySize(file.data(), kHeaderBytes, file.size(), SIZE_MAX, [&](const ChunkAt& c) {
    if (c.type == kFrameMagic) return false;
    if (c.type == kPrefixMagic && c.bytes >= kPrefixHeaderBytes && prefixHoldsCel(file, c.at, x, y)) cel = true;
    return !cel;
  });
  return cel;
}

Picture blankPicture(const Info& info) { return {blankImage(info.width, info.height), {}, {}}; }

}  // namespace

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Fli: return "FLI";
    case Kind::Flc: return "FLC";
    case Kind::Cel: return "Animator cel";
    case Kind::OldCel: return "old Animator cel";
    case Kind::None: break;
  }
  return "";
}

// The magic at offset 4 first: an FLI's or FLC's size field may well begin with 9119h.
Kind kindOf(const Bytes& file) {
  const uint16_t magic = file.size() >= kMagicAt + 2 ? get16(&file[kMagicAt]) : 0;
  if (magic == kFliMagic) return Kind::Fli;
  if (magic == kFlcMagic) {
    int16_t x = 0, y = 0;
    return file.size() >= kHeaderBytes && findCel(file, x, y) ? Kind::Cel : Kind::Flc;
  }
  if (file.size() >= 2 && get16(&file[0]) == kOldCelMagic) return Kind::OldCel;
  return Kind::None;
}

Info describe(const Bytes& file, const std::string& name) {
  Info info;
  info.kind = kindOf(file);
  if (info.kind == Kind::None) fail(name, "not of the FLIC family (no magic AF11h, AF12h or 9119h)");
  if (info.kind == Kind::OldCel) {
    if (file.size() < kOldCelHeaderBytes) fail(name, "too short for an old Animator cel's header");
    info.width = get16(&file[kOldWidthAt]);
    info.height = get16(&file[kOldHeightAt]);
    info.celX = int16_t(get16(&file[kOldXAt]));
    info.celY = int16_t(get16(&file[kOldYAt]));
    info.depth = file[kOldDepthAt];
    info.frameCount = 1;
    return info;
  }
  if (file.size() < kHeaderBytes)
    fail(name, std::string("too short for an ") + (info.kind == Kind::Fli ? "FLI" : "FLC") + " header");
  info.frameCount = get16(&file[kFrameCountAt]);
  info.width = get16(&file[kWidthAt]);
  info.height = get16(&file[kHeightAt]);
  info.depth = get16(&file[kDepthAt]);
  info.speed = info.kind == Kind::Fli ? get16(&file[kSpeedAt]) : get32(&file[kSpeedAt]);
  if (info.kind == Kind::Cel) findCel(file, info.celX, info.celY);
  // The header's frames and a ring frame are described; the rest only counted.
  const size_t described = size_t(info.frameCount) + 1;
  const bool fli = info.kind == Kind::Fli;
  walkChunksBySize(file.data(), kHeaderBytes, file.size(), SIZE_MAX, [&](const ChunkAt& c) {
    // The game's player takes every chunk of an FLI as a frame, and ends at one too small for a frame's header.
    if (fli && c.size < kFrameHeaderBytes) return false;
    if ((!fli && c.type != kFrameMagic) || c.size < kFrameHeaderBytes || c.bytes < kFrameHeaderBytes) return true;
    if (info.frames.size() == described) {
      ++info.framesPastCount;
      return true;
    }
    FrameInfo f{uint32_t(c.at), c.size, c.type, {}};
    walkChunksBySize(file.data(), c.at + kFrameHeaderBytes, c.at + c.bytes, get16(&file[c.at + kFrameChunkCountAt]),
                     [&](const ChunkAt& chunk) {
                       f.chunkTypes.push_back(chunk.type);
                       return true;
                     });
    info.frames.push_back(std::move(f));
    return true;
  });
  return info;
}

std::string whyNotDecodable(const Info& info, const Bytes& file) {
  const std::string size = std::to_string(info.width) + " x " + std::to_string(info.height);
  if (info.width == 0 || info.height == 0) return "the size " + size + " holds no picture";
  if (info.width > kLargestWidth || info.height > kLargestHeight)
    return "the size " + size + " is larger than the kit reads (1280 x 1024)";
  if (info.depth != 8 && !(info.depth == 0 && info.kind != Kind::OldCel))
    return "depth " + std::to_string(info.depth) + ": the kit reads 8 bits a pixel only";
  if (info.kind == Kind::OldCel) {
    if (file[kOldCompressionAt] != 0) return "compression " + std::to_string(file[kOldCompressionAt]) + " is not known";
    const size_t need = kOldCelHeaderBytes + kOldCelPaletteBytes + size_t(info.width) * info.height;
    if (file.size() < need)
      return "needs " + std::to_string(need) + " bytes, the file holds " + std::to_string(file.size());
  }
  return {};
}

const char* chunkName(uint16_t type) {
  const ChunkKind* kind = kindOfChunk(type);
  return kind ? kind->name : "";
}

void decode(const Bytes& file, const std::string& name, const std::function<void(const Picture&)>& shown,
            const std::function<void(const Misfit&)>& misfit) {
  const Info info = describe(file, name);
  if (const std::string why = whyNotDecodable(info, file); !why.empty()) fail(name, why);
  Picture picture = blankPicture(info);
  if (info.kind == Kind::OldCel) {
    const uint8_t* colours = &file[kOldCelHeaderBytes];
    for (size_t i = 0; i < picture.palette.size(); ++i) picture.palette[i] = widen(colours[i]);
    std::copy_n(colours + kOldCelPaletteBytes, picture.image.pixels.size(), picture.image.pixels.begin());
    shown(picture);
    return;
  }
  for (size_t i = 0; i < info.frames.size(); ++i) {
    const FrameInfo& f = info.frames[i];
    const size_t bytes = std::min<size_t>(f.size, file.size() - f.at);
    decodeFrame(&file[f.at + kFrameHeaderBytes], bytes - kFrameHeaderBytes, get16(&file[f.at + kFrameChunkCountAt]),
                picture, i + 1, misfit);
    shown(picture);
  }
}

}  // namespace assetkit::flic
