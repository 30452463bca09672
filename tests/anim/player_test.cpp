// SPDX-License-Identifier: GPL-2.0-or-later
// The player as a program: options, checks and messages, the store, pacing in virtual time, the key stop, foreign files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "anim/player.h"
#include "anim/state.h"
#include "fli_fixture.h"
#include "platform/pc.h"
#include "tests/support/on_pc.h"

namespace {

using fli::Bytes;
using fli::operator+;

// N frames and the ring frame, small: frame 1 sets colours and paints row 0 in colour 1,
// frame k paints it in colour k, the ring frame paints it in colour 1 again.
Bytes rows(int n, fli::FileOptions o = {}) {
  std::vector<Bytes> frames{fli::frame({fli::colour({{1, 2, {10, 20, 30, 40, 50, 60}}}), fli::fillRow(0, 1)})};
  for (int k = 2; k <= n; ++k) frames.push_back(fli::frame({fli::fillRow(0, uint8_t(k))}));
  frames.push_back(fli::frame({fli::fillRow(0, 1)}));
  if (o.frameCount < 0) o.frameCount = n;
  return fli::file(frames, o);
}
fli::FileOptions sized(int64_t sizeField) {
  fli::FileOptions o;
  o.sizeField = sizeField;
  return o;
}
fli::FileOptions speed(uint16_t s) {
  fli::FileOptions o;
  o.speed = s;
  return o;
}
fli::FileOptions counted(int frameCount) {
  fli::FileOptions o;
  o.frameCount = frameCount;
  return o;
}
// Frames that fill a file to an exact length: the padding rides in an unknown chunk, which the
// decoder takes as a bare header (the frame's chunk count leaves it last).
Bytes paddedFrame(uint8_t colour, size_t padding) {
  return fli::frame({fli::fillRow(0, colour), fli::chunk(7, Bytes(padding, 0x55))});
}

struct PlayerCase {
  std::string name;
  std::vector<std::string> args = {};  // before the file name
  Bytes file = {};
  headless::Env env = {};
  std::string message = {};  // the one line expected; empty: the animation plays to its end
  int exitCode = 0;
  std::vector<int> modes = {};   // the mode switches expected, in order
  int periodUnits = -1;          // when it plays: the pause between frames, in fine-clock units
  int waits = 0;                 // and the number of pauses
  std::string arg = "m.fli";     // the name given
  std::string stored = "m.fli";  // the name the file is stored under
};

const std::vector<int> kPlayed{19, 3};
const std::string kSpeedError = "ERROR! Can not parse speed '";
const std::string kVideoError = "ERROR! Video mode 013h - 320x200x256 colors - is not supported.";
const std::string kNoXms = "ERROR! Not enough XMS for the file";
const headless::Env kNoMode13{{"BORVIK_MODE13", "0"}};
const headless::Env kXms1Kb{{"BORVIK_XMS_KB", "1"}};

// A file whose header asks for 1 KB, refused by a largest free block of 1 KB.
Bytes needs1Kb() { return rows(2, sized(1024)); }

std::vector<PlayerCase> playerCases() {
  return {
      // Pacing: the period from the header or -S, and N pauses for N frames and the ring frame.
      {.name = "header speed 5", .file = rows(3), .modes = kPlayed, .periodUnits = 325, .waits = 3},
      {.name = "header speed 5 from the file",
       .args = {"-D"},
       .file = rows(3),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 3},
      {.name = "S0", .args = {"-S0"}, .file = rows(3, speed(40)), .modes = kPlayed, .periodUnits = 0, .waits = 3},
      {.name = "S99", .args = {"-S99"}, .file = rows(2), .modes = kPlayed, .periodUnits = 6435, .waits = 2},
      {.name = "lower case s5",
       .args = {"-s5"},
       .file = rows(2, speed(40)),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 2},
      {.name = "S05", .args = {"-S05"}, .file = rows(2, speed(40)), .modes = kPlayed, .periodUnits = 325, .waits = 2},
      {.name = "S123 reads two digits",
       .args = {"-S123"},
       .file = rows(2),
       .modes = kPlayed,
       .periodUnits = 780,
       .waits = 2},
      {.name = "frame count 0 shows two frames",
       .file = rows(1, counted(0)),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 1},
      {.name = "an empty frame is still waited out",
       .file = fli::file({fli::frame({fli::fillRow(0, 1)}), fli::frameHeader(16), fli::frame({fli::fillRow(0, 1)})}),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 2},
      {.name = "an empty first frame",
       .file = fli::file({fli::frameHeader(16), fli::frame({fli::fillRow(0, 2)}), fli::frame({fli::fillRow(0, 1)})}),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 2},
      {.name = "a frame count of 65535 ends after the ring frame",
       .args = {"-S0", "-D"},
       .file =
           [] {
             std::vector<Bytes> frames(65536, fli::frameHeader(16));
             frames.front() = frames.back() = fli::frame({fli::fillRow(0, 1)});
             return fli::file(frames);
           }(),
       .modes = kPlayed,
       .periodUnits = 0,
       .waits = 65535},
      {.name = "speed above 504 keeps its pace",
       .file = rows(1, speed(600)),
       .modes = kPlayed,
       .periodUnits = 39000,
       .waits = 1},
      {.name = "a wait across midnight lasts one period",
       .args = {"-S99"},
       .file = rows(2),
       .env = {{"BORVIK_TIME", "23:59:59.000"}},
       .modes = kPlayed,
       .periodUnits = 6435,
       .waits = 2},
      // Bodies the frame buffer cannot hold are passed over; a size below 16 ends playback.
      {.name = "a body above 65534 bytes is passed over",
       .file = fli::file({fli::frame({fli::fillRow(0, 1)}), fli::frameHeader(16 + 70000) + Bytes(70000, 1),
                          fli::frame({fli::fillRow(0, 1)})}),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 2},
      {.name = "a passed-over body from the file",
       .args = {"-D"},
       .file = fli::file({fli::frame({fli::fillRow(0, 1)}), fli::frameHeader(16 + 70000) + Bytes(70000, 1),
                          fli::frame({fli::fillRow(0, 1)})}),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 2},
      {.name = "a frame size below 16 ends playback",
       .file = fli::file({fli::frame({fli::fillRow(0, 1)}), fli::frameHeader(8), fli::frame({})}),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 0},
      // The store: sizes in KB, odd reads, reads in pieces.
      {.name = "a free block equal to the need is refused",
       .file = needs1Kb(),
       .env = kXms1Kb,
       .message = kNoXms,
       .modes = {19, 3}},
      {.name = "a free block 1 KB above the need",
       .file = needs1Kb(),
       .env = {{"BORVIK_XMS_KB", "2"}},
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 2},
      {.name = "no driver plays from the file",
       .file = needs1Kb(),
       .env = {{"BORVIK_XMS_KB", "0"}},
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 2},
      {.name = "an odd read ends at the end of the block",
       .file = fli::file({paddedFrame(1, 1), paddedFrame(1, 811)}, sized(1024)),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 1},
      {.name = "a file of 70001 bytes loads in two pieces",
       .file = fli::file({paddedFrame(1, 65000), paddedFrame(2, 4789)}),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 1},
      {.name = "a file longer than its block is refused by the driver",
       .file = fli::steps(2, sized(100)),
       .message = "ERROR! XMS routine has reported error 167",
       .modes = {19, 3}},
      {.name = "too many frames in the store end at its empty bytes",
       .file = rows(2, counted(40)),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 2},
      {.name = "too many frames in the file",
       .args = {"-D"},
       .file = rows(2, counted(4)),
       .message = "Runtime error 100 at ",
       .exitCode = 100,
       .modes = {19}},
      // The checks of the entry, in their order.
      {.name = "Sx", .args = {"-Sx"}, .file = rows(1), .message = kSpeedError + "x'."},
      {.name = "S1x", .args = {"-S1x"}, .file = rows(1), .message = kSpeedError + "1x'."},
      {.name = "S alone", .args = {"-S"}, .file = rows(1), .message = kSpeedError + "'."},
      {.name = "heap below the frame buffer",
       .file = rows(1),
       .env = {{"BORVIK_HEAP", "65533"}},
       .message = "ERROR! Can not allocate enough memory to a frame buffer."},
      {.name = "heap of the frame buffer",
       .file = rows(1),
       .env = {{"BORVIK_HEAP", "65534"}},
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 1},
      {.name = "missing file",
       .file = rows(1),
       .message = "ERROR! Can not open file 'nosuch.fli'.",
       .arg = "nosuch.fli"},
      {.name = "a long name is cut to 13",
       .file = rows(1),
       .message = "ERROR! Can not open file 'qwertyuiop.fl'.",
       .arg = "qwertyuiop.fli"},
      {.name = "the cut name is the one opened",
       .file = rows(1),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 1,
       .arg = "abcdefghij.fli",
       .stored = "abcdefghij.fl"},
      {.name = "read only file plays",
       .file = rows(1),
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 1,
       .arg = "ro.fli",
       .stored = "ro.fli"},
      {.name = "no mode 13h", .file = rows(1), .env = kNoMode13, .message = kVideoError},
      {.name = "N sets mode 13h anyway",
       .args = {"-N"},
       .file = rows(1),
       .env = kNoMode13,
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 1},
      {.name = "shorter than a header",
       .file = Bytes(100, 0),
       .message = "Runtime error 100 at ",
       .exitCode = 100,
       .modes = {19}},
      {.name = "magic in the wrong order",
       .file =
           [] {
             fli::FileOptions o;
             o.magic[0] = 0xAF;
             o.magic[1] = 0x11;
             return rows(1, o);
           }(),
       .message = "ERROR! File 'm.fli' is of a wrong file type.",
       .modes = {19, 3}},
      // The option scan: first match of -D, -N, -S; the first word without "-" ends it.
      {.name = "d clears the store",
       .args = {"-d"},
       .file = needs1Kb(),
       .env = kXms1Kb,
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 2},
      {.name = "N-D clears the store only",
       .args = {"-N-D"},
       .file = needs1Kb(),
       .env = kXms1Kb,
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 2},
      {.name = "N-D keeps the mode test", .args = {"-N-D"}, .file = rows(1), .env = kNoMode13, .message = kVideoError},
      {.name = "ND clears the mode test only",
       .args = {"-ND"},
       .file = needs1Kb(),
       .env = {{"BORVIK_XMS_KB", "1"}, {"BORVIK_MODE13", "0"}},
       .message = kNoXms,
       .modes = {19, 3}},
      {.name = "D N S7 apply all three",
       .args = {"-D", "-N", "-S7"},
       .file = needs1Kb(),
       .env = {{"BORVIK_XMS_KB", "1"}, {"BORVIK_MODE13", "0"}},
       .modes = kPlayed,
       .periodUnits = 455,
       .waits = 2},
      {.name = "a word ends the scan",
       .args = {"-D", "foo", "-N"},
       .file = rows(1),
       .env = kNoMode13,
       .message = kVideoError},
      {.name = "X is passed over",
       .args = {"-X", "-D"},
       .file = needs1Kb(),
       .env = kXms1Kb,
       .modes = kPlayed,
       .periodUnits = 325,
       .waits = 2},
  };
}

void PrintTo(const PlayerCase& c, std::ostream* os) { *os << c.name; }

class Player : public testing::TestWithParam<PlayerCase> {};

TEST_P(Player, EndsAsExpected) {
  const PlayerCase& c = GetParam();
  const std::string dir = headless::scratch("anim", {{c.stored, c.file}});
  if (c.stored == "ro.fli") std::filesystem::permissions(dir + "/ro.fli", std::filesystem::perms::owner_read);
  std::vector<std::string> args = c.args;
  args.push_back(c.arg);
  const headless::Result r = headless::runProgram("fliplay", dir, "", c.env, args);

  EXPECT_EQ(r.exitCode, c.exitCode) << r.stdoutText;
  std::vector<int> modes;
  for (const headless::Event* e : r.events("mode")) modes.push_back(std::stoi((*e)["mode"]));
  EXPECT_EQ(modes, c.modes);
  const std::vector<std::string> lines = r.textLines();
  if (c.message.empty()) {
    EXPECT_TRUE(lines.empty()) << lines.front();
    ASSERT_EQ(r.modeTimes(19).size(), 1u);
    ASSERT_EQ(r.modeTimes(3).size(), 1u);
    // From the switch to mode 13h to the one back: the set-up and the pauses; the
    // loop ends each pause at most a reading late, and never counts a late one twice.
    const double span = r.modeTimes(3)[0] - r.modeTimes(19)[0];
    const double expected = c.waits * fli::fineUnitsMs(c.periodUnits);
    EXPECT_GE(span, expected);
    EXPECT_LT(span, expected + 1.0 + c.waits * fli::fineUnitsMs(1));
  } else {
    ASSERT_EQ(lines.size(), 1u) << r.stdoutText;
    EXPECT_EQ(lines[0].substr(0, c.message.size()), c.message);
    if (c.message.back() != ' ') {
      EXPECT_EQ(lines[0], c.message);
    }
    // The line comes after the last switch of the display.
    bool written = false;
    for (const headless::Event& e : r.trace) {
      written = written || e.ev == "text";
      EXPECT_FALSE(written && e.ev == "mode") << "a mode switch after the message";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Player, testing::ValuesIn(playerCases()), [](const auto& info) {
  std::string name;
  for (char ch : info.param.name) name += std::isalnum(uint8_t(ch)) ? ch : '_';
  return name;
});

// --- Pictures and the key stop -----------------------------------------------------------

constexpr double kS99Ms = 6435 * 256.0 * 1000.0 / 1193182.0;

// RGB of a PNG as read by ImageMagick.
Bytes pngRgb(const std::string& path) {
  const std::string raw = path + ".rgb";
  const std::string command = "convert '" + path + "' -depth 8 rgb:'" + raw + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return headless::readBytes(raw);
}
std::array<uint8_t, 3> stepColour(int k) {
  std::array<uint8_t, 3> rgb;
  for (int c = 0; c < 3; ++c) rgb[c] = uint8_t(std::lround(fli::stepColourValue(k, c) * 255.0 / 63.0));
  return rgb;
}
std::array<uint8_t, 3> pixel(const Bytes& rgb, int x, int y) {
  const size_t at = size_t(y * 320 + x) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

// The picture in the middle of each pause: frame 1 lies under frame 2 from the start (the
// two come back to back), each later frame adds its row, and the ring frame comes last.
TEST(Playback, ShowsFramesOneToNPlusOneTheFirstTwoBackToBack) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  constexpr int kN = 4;
  std::string shots;
  std::vector<int> shotMs;
  for (int j = 0; j < kN; ++j) {
    shotMs.push_back(int((j + 0.5) * kS99Ms));
    shots += (j ? "," : "") + std::to_string(shotMs.back());
  }
  const std::string dir = headless::scratch("anim", {{"m.fli", fli::steps(kN)}});
  const headless::Result r = headless::runProgram("fliplay", dir, "", {{"BORVIK_SHOT_AT", shots}}, {"-S99", "m.fli"});
  ASSERT_EQ(r.exitCode, 0);
  ASSERT_LT(r.modeTimes(19).at(0), 0.1 * kS99Ms);
  for (int j = 0; j < kN; ++j) {
    SCOPED_TRACE("pause " + std::to_string(j + 1));
    const Bytes rgb = pngRgb(r.out + "/shot-" + std::to_string(shotMs[j]) + ".png");
    ASSERT_EQ(rgb.size(), 320u * 200 * 3);
    const bool ring = j == kN - 1;
    for (int row = 0; row < kN; ++row)
      EXPECT_EQ(pixel(rgb, 5, row), stepColour(!ring && row <= j ? row + 2 : 1)) << "row " << row;
    EXPECT_EQ(pixel(rgb, 319, 199), stepColour(1));
  }
}

// A key tapped in the pause after frame 3 ends playback when that pause is over; frame 3
// is the last picture, and the key still waits in the BIOS buffer afterwards.
TEST(Playback, KeyTapEndsPlaybackAfterThePauseAndStaysInTheBuffer) {
  const std::string dir = headless::scratch("anim", {{"m.fli", fli::steps(6)}});
  const std::string script = std::to_string(int(1.5 * kS99Ms)) + " a\n";
  char waiting = 0;
  const headless::Result r = headless::runInProcess(
      [&] {
        anim::playAnimation("m.fli");
        if (platform::text::keyPressed()) waiting = platform::text::readKey();
        platform::dos::exitProgram(0);
      },
      {.script = script, .args = {"-S99"}, .folder = dir});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(waiting, 'a');
  const double start = r.modeTimes(19).at(0);
  const double end = r.modeTimes(3).at(0);
  EXPECT_NEAR(end - start, 2 * kS99Ms, 1.0);
  // Pictures shown: frame 2 from the start, frame 3 from the first pause's end, nothing after.
  double lastPicture = 0;
  for (const headless::Event* e : r.events("frame"))
    if (e->t < end) lastPicture = e->t;
  EXPECT_NEAR(lastPicture - start, kS99Ms, 1000.0 / 70.086 + 1.0);
}

// The player's options set its program-wide values (-Snn the frame period,
// -D and -N clear the use of extended memory and the video check), which
// nothing sets back: a run without them after a run with them, in the same
// process, plays as a fresh fliplay process does, because each run starts
// from the values the program was written with.
TEST(Playback, ARunAfterOneWithOptionsPlaysAsAFreshProcess) {
  auto dir = [] { return headless::scratch("anim", {{"m.fli", fli::steps(6)}}); };
  auto play = [] {
    anim::playAnimation(anim::CountedString(platform::dos::arg(platform::dos::argCount())));
    platform::dos::exitProgram(0);
  };
  const headless::Result fresh = headless::runProgram("fliplay", dir(), "", {}, {"m.fli"});
  ASSERT_EQ(fresh.exitCode, 0);
  const headless::Result withOptions = headless::runInProcess(play,
                                                              {.args = {"-D", "-N", "-S99", "m.fli"}, .folder = dir()});
  ASSERT_EQ(withOptions.exitCode, 0);
  const headless::Result again = headless::runInProcess(play, {.args = {"m.fli"}, .folder = dir()});
  auto lines = [](const headless::Result& r) { return r.traceText; };
  auto program = [](std::string trace) {  // past the start line, whose name and arguments differ
    const size_t at = trace.find("\"program\":");
    return trace.substr(trace.find('\n', at));
  };
  EXPECT_NE(program(lines(withOptions)), program(lines(fresh))) << "the options made no difference";
  EXPECT_EQ(program(lines(again)), program(lines(fresh)));
}

// --- Foreign files ---------------------------------------------------------------------------

const std::string kForeign = std::string(BORVIK_FOREIGN_DIR) + "/pillow-tests";

std::vector<std::string> foreignAnimations() {
  std::vector<std::string> names;
  if (std::filesystem::exists(kForeign))
    for (const auto& entry : std::filesystem::directory_iterator(kForeign)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".fli" || ext == ".flc") names.push_back(entry.path().filename().string());
    }
  std::sort(names.begin(), names.end());
  return names;
}

// Every foreign animation, well-formed or not, plays or ends with one of the player's own
// stops, from the store and from the file; those of another type are refused. A read or
// write outside a buffer fails the sanitizer build.
class ForeignFile : public testing::TestWithParam<std::string> {};

TEST_P(ForeignFile, PlaysOrStopsCleanly) {
  const Bytes bytes = headless::readBytes(kForeign + "/" + GetParam());
  const bool fli = bytes.size() >= 6 && bytes[4] == 0x11 && bytes[5] == 0xAF;
  for (const char* mode : {"-D", "-S0"}) {
    SCOPED_TRACE(mode);
    const std::string dir = headless::scratch("anim", {{"x.fli", bytes}});
    const headless::Result r = headless::runProgram("fliplay", dir, "", {{"BORVIK_TIMEOUT_MS", "60000"}},
                                                    {"-S0", mode, "x.fli"});
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 100) << r.exitCode << "\n" << r.stdoutText;
    if (!fli) {
      EXPECT_EQ(r.textLines(), std::vector<std::string>{"ERROR! File 'x.fli' is of a wrong file type."});
    }
  }
  // The same bodies handed to the decoder in buffers of their exact size, so that the
  // sanitizer build sees any read beyond a body (inside the player they lie in the heap arena).
  if (!fli) return;
  headless::runInProcess(
      [&] {
        anim::setVideoMode(platform::kModeVga320x200);
        for (size_t at = anim::kFliHeaderBytes; at + anim::kFrameHeaderBytes <= bytes.size();) {
          const uint32_t size = anim::le32(&bytes[at]);
          if (size < anim::kFrameHeaderBytes) break;
          const size_t end = std::min<size_t>(bytes.size(), at + std::min<size_t>(size, 16 + anim::kFrameBufferBytes));
          const Bytes body(bytes.begin() + long(at + 16), bytes.begin() + long(end));
          anim::decodeFrame(body.data(), uint32_t(body.size()), anim::le16(&bytes[at + 6]));
          at = end;
        }
        platform::dos::exitProgram(0);
      },
      {.folder = headless::scratch("anim")});
}

// The files are part of the tree: a clone without them runs none of the cases above, so that fails here.
TEST(ForeignFiles, AreInTheTree) {
  EXPECT_GE(foreignAnimations().size(), 40u) << kForeign << ": the foreign test files (tests/data/foreign) are missing";
}

INSTANTIATE_TEST_SUITE_P(Pillow, ForeignFile, testing::ValuesIn(foreignAnimations()), [](const auto& info) {
  std::string name;
  for (char ch : info.param) name += std::isalnum(uint8_t(ch)) ? ch : '_';
  return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ForeignFile);

}  // namespace
