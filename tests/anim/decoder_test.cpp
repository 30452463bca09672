// SPDX-License-Identifier: GPL-2.0-or-later
// The frame decoder: each chunk case against a hand-worked picture, and a foreign animation frame for frame against ffmpeg.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>

#include "anim/player.h"
#include "anim/state.h"
#include "each_cpu_path.h"
#include "fli_fixture.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "tests/support/on_pc.h"
#include "tools/support/spawn.h"

namespace {

using fli::Bytes;
using fli::operator+;

// The whole graphics window and the DAC.
struct Picture {
  std::vector<uint8_t> window = std::vector<uint8_t>(65536);
  std::array<uint8_t, 768> dac{};

  void fill(uint32_t offset, uint32_t n, uint8_t v) {
    for (uint32_t i = 0; i < n; ++i) window[(offset + i) & 0xFFFF] = v;
  }
  void put(uint32_t offset, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) window[(offset + i) & 0xFFFF] = bytes[i];
  }
  void setEntry(int entry, uint8_t r, uint8_t g, uint8_t b) {
    dac[entry * 3] = r;
    dac[entry * 3 + 1] = g;
    dac[entry * 3 + 2] = b;
  }
};

Picture currentPicture() {
  Picture p;
  std::copy_n(platform::graphicsWindow(), 65536, p.window.begin());
  std::copy_n(platform::host::dac(), 768, p.dac.begin());
  return p;
}

// Fails at the window's first byte that differs from the expected picture's.
void expectSameWindow(const Picture& got, const Picture& expected) {
  for (uint32_t i = 0; i < 65536; ++i)
    if (got.window[i] != expected.window[i]) {
      ADD_FAILURE() << "first difference at offset " << i << ": " << int(got.window[i]) << " instead of "
                    << int(expected.window[i]);
      return;
    }
}

// Mode 13h with every byte of the window and the DAC set to a known pattern.
void startPicture() {
  anim::setVideoMode(platform::kModeVga320x200);
  uint8_t* window = platform::graphicsWindow();
  for (uint32_t i = 0; i < 65536; ++i) window[i] = uint8_t(i % 251);
  platform::outPort(platform::kPortDacWriteIndex, 0);
  for (int i = 0; i < 768; ++i) platform::outPort(platform::kPortDacData, uint8_t((i * 5) % 64));
}

Bytes ramp(size_t n, uint8_t first = 1) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}
Bytes dacValues(size_t entries, uint8_t first) {
  Bytes b(entries * 3);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((first + i) % 64);
  return b;
}
void setEntries(Picture& p, int firstEntry, const Bytes& values) {
  for (size_t i = 0; i < values.size(); ++i) p.dac[((firstEntry * 3) + i) % 768] = values[i];
}

struct DecodeCase {
  const char* name;
  Bytes body;
  int chunkCount;  // -1: one for each chunk given
  int chunksGiven;
  std::function<void(Picture&)> expect;  // the changes from the start picture
};

DecodeCase makeCase(const char* name, std::vector<Bytes> chunks, std::function<void(Picture&)> expect,
                    int chunkCount = -1) {
  Bytes body;
  for (const Bytes& c : chunks) body = body + c;
  return {name, body, chunkCount, int(chunks.size()), std::move(expect)};
}

const Bytes kPixels64000 = [] {
  Bytes b(64000);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 13) >> 3);
  return b;
}();

std::vector<DecodeCase> decodeCases() {
  using fli::colour, fli::lineDelta, fli::byteRun, fli::black, fli::copy, fli::chunk, fli::fillRow;
  const Bytes all256 = dacValues(256, 3);
  std::vector<Bytes> oneLine(1, Bytes{2, 0, 5, 0x80});
  Bytes copied128 = ramp(128, 100);
  std::vector<Bytes> byteRunLines(200, Bytes{0});
  byteRunLines[0] = Bytes{2, 0, 5, 0x80} + copied128;
  byteRunLines[1] = Bytes{2, 3, 9, 0xFE, 1, 2};

  return {
      makeCase(
          "no chunks leave everything", {fli::fillScreen(1)}, [](Picture&) {}, 0),
      makeCase("colour count 0 sets 256 entries and keeps the index", {colour({{0, 0, all256}, {0, 1, {1, 2, 3}}})},
               [=](Picture& p) {
                 setEntries(p, 0, all256);
                 p.setEntry(0, 1, 2, 3);
               }),
      makeCase("colour skip 250 count 10 wraps to entry 0", {colour({{250, 10, dacValues(10, 7)}})},
               [](Picture& p) { setEntries(p, 250, dacValues(10, 7)); }),
      makeCase("colour skips add up within a chunk", {colour({{2, 1, {9, 9, 9}}, {3, 2, {1, 1, 1, 2, 2, 2}}})},
               [](Picture& p) {
                 p.setEntry(2, 9, 9, 9);
                 p.setEntry(6, 1, 1, 1);
                 p.setEntry(7, 2, 2, 2);
               }),
      makeCase("a second colour chunk starts at entry 0", {colour({{5, 1, {4, 5, 6}}}), colour({{0, 1, {7, 8, 9}}})},
               [](Picture& p) {
                 p.setEntry(5, 4, 5, 6);
                 p.setEntry(0, 7, 8, 9);
               }),
      makeCase("line delta: size 0 writes nothing, size -128 fills, 127 copies",
               {lineDelta(5, {Bytes{3, 3, 0, 0, 1, 9, 10, 0x80, 7}, Bytes{1, 4, 127} + ramp(127)})},
               [](Picture& p) {
                 p.fill(5 * 320 + 3, 1, 9);
                 p.fill(5 * 320 + 14, 128, 7);
                 p.put(6 * 320 + 4, ramp(127));
               }),
      makeCase("line delta: a line of no packets leaves its row", {lineDelta(10, {Bytes{0}, Bytes{1, 0, 1, 42}})},
               [](Picture& p) { p.fill(11 * 320, 1, 42); }),
      makeCase("line delta: first line 199 changes the bottom row", {fillRow(199, 9)},
               [](Picture& p) { p.fill(199 * 320, 320, 9); }),
      makeCase("line delta: positions wrap at 64 KB",
               {lineDelta(204, {Bytes{3, 200, 0x80, 1, 0, 0x80, 2, 0, 2, 5, 6}, Bytes{1, 0, 1, 3}})},
               [](Picture& p) {
                 p.fill(204 * 320 + 200, 128, 1);
                 p.fill(204 * 320 + 328, 128, 2);
                 p.put(204 * 320 + 456, {5, 6});
                 p.fill(205 * 320, 1, 3);  // row 205 begins at offset 64
               }),
      makeCase("byte run: size 0 writes nothing, -128 copies, lines go row by row", {byteRun(byteRunLines)},
               [=](Picture& p) {
                 p.put(0, copied128);
                 p.fill(320, 3, 9);
                 p.put(323, {1, 2});
               }),
      makeCase("black then line delta", {black(), fillRow(7, 3)},
               [](Picture& p) {
                 p.fill(0, 64000, 0);
                 p.fill(7 * 320, 320, 3);
               }),
      makeCase("an unknown chunk is a bare header", {chunk(7, {}), fillRow(3, 4)},
               [](Picture& p) { p.fill(3 * 320, 320, 4); }),
      makeCase("copy, and the next chunk 64006 bytes on", {copy(kPixels64000), fillRow(0, 1)},
               [](Picture& p) {
                 p.put(0, kPixels64000);
                 p.fill(0, 320, 1);
               }),
      // Bodies that end too soon: what came before stays, nothing is read beyond the body.
      makeCase("a line delta cut short keeps the packets before the cut",
               {fillRow(0, 9), lineDelta(1, {Bytes{2, 0, 2, 5, 6, 0, 100}})},
               [](Picture& p) {
                 p.fill(0, 320, 9);
                 p.put(320, {5, 6});
               }),
      makeCase("a colour packet cut short sets nothing of it",
               {colour({{0, 1, {1, 2, 3}}}), Bytes{20, 0, 0, 0, 11, 0, 1, 0, 0, 0, 1, 2}},
               [](Picture& p) { p.setEntry(0, 1, 2, 3); }),
      makeCase(
          "a chunk count beyond the body stops at its end", {black()}, [](Picture& p) { p.fill(0, 64000, 0); }, 5),
      makeCase("a copy chunk cut short copies nothing", {fillRow(2, 2), Bytes{6, 0xFA, 0, 0, 16, 0, 1, 2, 3}},
               [](Picture& p) { p.fill(640, 320, 2); }),
      makeCase("a byte run cut short keeps its whole lines",
               {byteRun({fli::byteRunFillLine(8), fli::byteRunFillLine(9), Bytes{1, 100}})},
               [](Picture& p) {
                 p.fill(0, 320, 8);
                 p.fill(320, 320, 9);
               }),
      makeCase(
          "a chunk header cut short", {fillRow(4, 4), Bytes{8, 0, 0}}, [](Picture& p) { p.fill(4 * 320, 320, 4); }, 2),
  };
}

// Every test of the decoder runs on each processor path (DecodeFrame.X/portable, /avx2, /avx512).
class DecodeFrame : public support::EachCpuPath {};
BORVIK_ON_EACH_CPU_PATH(DecodeFrame);

TEST_P(DecodeFrame, ChunkCasesChangeExactlyTheirPixelsAndEntries) {
  const std::string dir = headless::scratch("anim");
  headless::runInProcess(
      [] {
        for (const DecodeCase& c : decodeCases()) {
          SCOPED_TRACE(c.name);
          startPicture();
          Picture expected = currentPicture();
          c.expect(expected);
          // The body in a buffer of its exact size, so a read beyond it is caught.
          std::vector<uint8_t> body(c.body);
          anim::decodeFrame(body.data(), uint32_t(body.size()),
                            uint16_t(c.chunkCount < 0 ? c.chunksGiven : c.chunkCount));
          Picture got = currentPicture();
          EXPECT_TRUE(got.dac == expected.dac);
          expectSameWindow(got, expected);
        }
        platform::dos::exitProgram(0);
      },
      {.folder = dir});
}

// Pixel packets of both kinds and of every size class, the largest among
// them, in a chunk longer than a largest packet; the body is cut after every
// byte in turn. What the cut body draws is exactly the packets wholly before
// the cut (the body's end is read by nothing), worked out packet by packet.
struct Packet {
  Bytes bytes;
  uint32_t offset;  // in the window
  Bytes pixels;     // what it leaves there
};

struct CutCase {
  const char* name;
  uint16_t chunkType;
  uint16_t firstRow;
  std::vector<std::vector<Packet>> lines;
};

// Line packets (skip, size, data) from row 2, and byte-run lines (size, data) from row 0.
std::vector<CutCase> cutCases() {
  auto copyLd = [](uint8_t skip, const Bytes& pixels) {
    return Packet{Bytes{skip, uint8_t(pixels.size())} + pixels, skip, pixels};
  };
  auto fillLd = [](uint8_t skip, uint32_t n, uint8_t v) {
    return Packet{Bytes{skip, uint8_t(-int(n)), v}, skip, Bytes(n, v)};
  };
  auto fillBr = [](uint32_t n, uint8_t v) { return Packet{Bytes{uint8_t(n), v}, 0, Bytes(n, v)}; };
  auto copyBr = [](const Bytes& pixels) { return Packet{Bytes{uint8_t(-int(pixels.size()))} + pixels, 0, pixels}; };
  return {
      {"line delta",
       12,
       2,
       {{copyLd(3, ramp(127, 1)), fillLd(1, 128, 77), copyLd(0, {9}), fillLd(2, 3, 5), copyLd(0, {}),
         copyLd(4, ramp(5, 50))},
        {fillLd(10, 7, 200), copyLd(0, {1, 2}), copyLd(1, ramp(127, 90))}}},
      {"byte run",
       15,
       0,
       {{fillBr(127, 3), copyBr(ramp(128, 60)), fillBr(0, 8), copyBr({4, 5})},
        {copyBr(ramp(2, 30)), fillBr(9, 6), copyBr(ramp(127, 20))}}},
  };
}

TEST_P(DecodeFrame, ABodyCutAnywhereDrawsTheWholePacketsBeforeTheCut) {
  const std::string dir = headless::scratch("anim");
  headless::runInProcess(
      [] {
        for (const CutCase& c : cutCases()) {
          SCOPED_TRACE(c.name);
          // The chunk, and for each packet the body length that holds it whole.
          Bytes data;
          if (c.chunkType == 12) {
            fli::put16(data, c.firstRow);
            fli::put16(data, uint32_t(c.lines.size()));
          }
          struct Placed {
            size_t end;
            uint32_t at;
            const Bytes* pixels;
          };
          std::vector<Placed> placed;
          for (size_t row = 0; row < c.lines.size(); ++row) {
            data.push_back(uint8_t(c.lines[row].size()));
            uint32_t position = uint32_t(c.firstRow + row) * 320;
            for (const Packet& p : c.lines[row]) {
              data.insert(data.end(), p.bytes.begin(), p.bytes.end());
              position += p.offset;
              placed.push_back({6 + data.size(), position, &p.pixels});
              position += uint32_t(p.pixels.size());
            }
          }
          const Bytes whole = fli::chunk(c.chunkType, data);
          ASSERT_GT(whole.size(), 2 * 129u);
          for (size_t cut = 6; cut <= whole.size(); ++cut) {
            SCOPED_TRACE(cut);
            startPicture();
            Picture expected = currentPicture();
            for (const Placed& p : placed)
              if (p.end <= cut) expected.put(p.at, *p.pixels);
            std::vector<uint8_t> body(whole.begin(), whole.begin() + long(cut));  // exactly its size
            anim::decodeFrame(body.data(), uint32_t(body.size()), 1);
            const Picture got = currentPicture();
            ASSERT_TRUE(got.window == expected.window);
          }
        }
        platform::dos::exitProgram(0);
      },
      {.folder = dir});
}

// Long chunks of packets of every kind and length, with skips of every size,
// lines that run on past their row and (from row 203) past the window's end:
// the body long enough that most packets are far from its end, where the
// decoder takes its fastest ways. The picture is the packets' own, drawn one at
// a time by the rules; the body ends exactly where its last packet does.
struct Lcg {
  uint32_t state;
  uint32_t below(uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  }
};

TEST_P(DecodeFrame, LongChunksOfPacketsOfEveryShapeDrawEachAsTheRulesSay) {
  const std::string dir = headless::scratch("anim");
  headless::runInProcess(
      [] {
        Lcg r{7};
        auto runLength = [&r](bool negative) {  // mostly short, now and then up to the largest
          const uint32_t longest = negative ? 128 : 127;
          return r.below(4) == 0 ? r.below(longest + 1) : r.below(9);
        };
        for (const uint16_t firstRow : {0, 120, 197, 203}) {
          for (const uint16_t type : {12, 15}) {
            SCOPED_TRACE(std::to_string(type) + " from row " + std::to_string(firstRow));
            if (type == 15 && firstRow != 0) continue;  // a byte run always starts at row 0
            startPicture();
            Picture expected = currentPicture();
            Bytes data;
            const uint32_t lines = type == 12 ? 60 : 200;
            if (type == 12) {
              fli::put16(data, firstRow);
              fli::put16(data, lines);
            }
            for (uint32_t line = 0; line < lines; ++line) {
              const uint32_t packets = r.below(6) == 0 ? r.below(3) : r.below(60);
              data.push_back(uint8_t(packets));
              uint32_t position = (firstRow + line) * 320;
              for (uint32_t k = 0; k < packets; ++k) {
                if (type == 12) {
                  const uint32_t skip = r.below(10) == 0 ? r.below(256) : r.below(9);
                  data.push_back(uint8_t(skip));
                  position += skip;
                }
                const bool fill = r.below(5) < 2;
                // Line delta: size >= 0 copies, < 0 fills; byte run: size >= 0 fills, < 0 copies.
                const bool negative = type == 12 ? fill : !fill;
                uint32_t n = runLength(negative);
                if (n == 0 && (fill || type == 15)) n = 1;  // a size of 0 is a copy of nothing in a line delta only
                const uint8_t value = uint8_t(r.below(256));
                Bytes pixels = ramp(n, value);
                if (fill) pixels.assign(n, value);
                data.push_back(uint8_t(negative ? -int(n) : int(n)));
                if (fill)
                  data.push_back(value);
                else
                  data.insert(data.end(), pixels.begin(), pixels.end());
                expected.put(position, pixels);
                position += n;
              }
            }
            const Bytes whole = fli::chunk(type, data);
            ASSERT_GT(whole.size(), 10000u);
            std::vector<uint8_t> body(whole);  // exactly its size
            startPicture();
            anim::decodeFrame(body.data(), uint32_t(body.size()), 1);
            expectSameWindow(currentPicture(), expected);
          }
        }
        platform::dos::exitProgram(0);
      },
      {.folder = dir});
}

// --- A foreign animation against ffmpeg -----------------------------------------------

const std::string kForeign = std::string(BORVIK_FOREIGN_DIR) + "/pillow-tests/";

// ffmpeg's frames as pal8: 64000 indices, then 256 palette entries of 4 bytes (B, G, R, A).
std::vector<Bytes> ffmpegFrames(const std::string& path) {
  constexpr size_t kFrameBytes = 64000 + 1024;
  std::string command = "ffmpeg -v error -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt pal8 -";
  const std::string out = support::shellOutput(command);
  EXPECT_EQ(out.size() % kFrameBytes, 0u) << "ffmpeg's output is not a whole number of pal8 frames";
  std::vector<Bytes> frames;
  for (size_t at = 0; at + kFrameBytes <= out.size(); at += kFrameBytes)
    frames.emplace_back(out.begin() + long(at), out.begin() + long(at + kFrameBytes));
  return frames;
}

TEST_P(DecodeFrame, ForeignAnimationMatchesFfmpegFrameForFrame) {
  const std::string path = kForeign + "a.fli";
  ASSERT_TRUE(std::filesystem::exists(path)) << path << ": the foreign test files (tests/data/foreign) are missing";
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  const std::vector<Bytes> reference = ffmpegFrames(path);
  constexpr size_t kCompared = 274;  // from frame 275 on the two walk chunks differently
  ASSERT_GE(reference.size(), kCompared);
  const Bytes file = headless::readBytes(path);

  headless::runInProcess(
      [&] {
        anim::setVideoMode(platform::kModeVga320x200);
        platform::outPort(platform::kPortDacWriteIndex, 0);  // ffmpeg starts from a black palette
        for (int i = 0; i < 768; ++i) platform::outPort(platform::kPortDacData, 0);
        size_t at = anim::kFliHeaderBytes;
        for (size_t n = 0; n < kCompared; ++n) {
          SCOPED_TRACE("frame " + std::to_string(n + 1));
          ASSERT_LE(at + 16, file.size());
          const uint32_t size = anim::le32(&file[at]);
          ASSERT_GE(size, 16u);
          ASSERT_LE(at + size, file.size());
          Bytes body(file.begin() + long(at + 16), file.begin() + long(at + size));
          anim::decodeFrame(body.data(), uint32_t(body.size()), anim::le16(&file[at + 6]));
          at += size;

          const Bytes& want = reference[n];
          ASSERT_TRUE(std::equal(want.begin(), want.begin() + 64000, platform::host::graphicsPixels()));
          const uint8_t* dac = platform::host::dac();
          for (int e = 0; e < 256; ++e)
            for (int c = 0; c < 3; ++c) {
              const uint8_t v = dac[e * 3 + c];
              ASSERT_EQ(uint8_t(v << 2 | v >> 4), want[64000 + e * 4 + (2 - c)]) << "entry " << e;
            }
        }
        platform::dos::exitProgram(0);
      },
      {.folder = headless::scratch("anim")});
}

}  // namespace
