// SPDX-License-Identifier: GPL-2.0-or-later
// The intro end to end: its files, its pace, the scene's pictures, its keys and its stops.
#include <gtest/gtest.h>

#include <regex>

#include "tests/intro/intro_fixtures.h"
#include "tests/support/headless_run.h"

namespace introtest {
namespace {

using headless::Env;
using headless::Event;
using headless::IndexedPng;
using headless::readIndexedPng;
using headless::Result;
using headless::scratch;

// Runs bin/intro headless in dataDir with an input script.
Result runIntro(const fs::path& dataDir, const std::string& script = "", const Env& env = {}) {
  return headless::runProgram("intro", dataDir, script, env);
}

constexpr double kStepMs = 200;
constexpr double kRefreshMs = 1000 / 70.086;
constexpr double kTickMs = 65536 * 1000.0 / 1193182;

double exitTime(const Result& r) {
  const auto exits = r.events("exit");
  return exits.empty() ? -1 : exits.back()->t;
}

// When the scene's step 0 appeared: the first picture after the one-second
// lead-in in which the scene's picture stood still.
double sceneStart(const Result& r) {
  const auto frames = r.events("frame");
  for (size_t n = 1; n < frames.size(); ++n)
    if (frames[n]->t - frames[n - 1]->t >= 900) return frames[n]->t;
  return -1;
}

// When the 81 steps were over: the switch to text mode for "By!", the closing
// fade's first visible step (fade steps come a BIOS tick apart, steps 200 ms
// apart; steps that look alike show no change), or the program's end.
double sceneEnd(const Result& r) {
  const double start = sceneStart(r);
  for (const Event* m : r.events("mode"))
    if (m->t > start) return m->t;
  const auto frames = r.events("frame");
  for (size_t n = 0; n + 1 < frames.size(); ++n)
    if (frames[n]->t > start && frames[n + 1]->t - frames[n]->t < 100) return frames[n]->t;
  return exitTime(r);
}

// The whole scene ran: 81 steps of at least 200 ms each, and not much more.
void expectWholeScene(const Result& r) {
  const double start = sceneStart(r), end = sceneEnd(r);
  ASSERT_GT(start, 0);
  EXPECT_GE(end - start, 81 * kStepMs - kRefreshMs);
  EXPECT_LE(end - start, 81 * kStepMs + 2 * kTickMs + 3 * kRefreshMs);
}

const std::vector<std::string> kFilesInOrder = {"lumora6.rvd", "lumora6.rvd", "lumora1.rvd",
                                                "lumora4.rvd", "lumora5.rvd", "lumora3.rvd",
                                                "lumora2.rvd", "lumora7.rvd", "lumora7.rvd"};

// A data folder of the intro's files: the fixture set, or the generated one.
struct DataSet {
  const char* name;
  bool generated;
};
void PrintTo(const DataSet& c, std::ostream* os) { *os << c.name; }

fs::path prepare(const DataSet& set) {
  const fs::path dir = scratch(set.name);
  if (set.generated) {
    for (const auto& file : kFilesInOrder)
      fs::copy_file(fs::path(BORVIK_DATA_DIR) / file, dir / file, fs::copy_options::overwrite_existing);
  } else {
    writeFixtureSet(dir);
  }
  return dir;
}

bool generatedSetExists() {
  for (const auto& file : kFilesInOrder)
    if (!fs::exists(fs::path(BORVIK_DATA_DIR) / file)) return false;
  return true;
}

// --- A run without keys, and the scene's pictures ---------------------------------------

class Scene : public ::testing::TestWithParam<DataSet> {
 protected:
  void SetUp() override {
    if (GetParam().generated && !generatedSetExists()) GTEST_SKIP() << "no generated asset set in " << BORVIK_DATA_DIR;
    dir_ = prepare(GetParam());
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_P(Scene, RunsItsFilesAndStepsAndEndsWithZero) {
  const Result r = runIntro(dir_);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.opened(), kFilesInOrder);
  for (const Event* e : r.events("open")) EXPECT_EQ((*e)["ok"], "true") << (*e)["name"];

  expectWholeScene(r);
  // Then the closing fade: 64 steps a BIOS tick apart, and the display stays in mode 13h.
  EXPECT_GE(exitTime(r) - sceneEnd(r), 61 * kTickMs);
  EXPECT_TRUE(r.events("mode").size() == 1 && (*r.events("mode")[0])["mode"] == "19");
  const IndexedPng last = readIndexedPng(fs::path(r.out) / "final.png");
  EXPECT_EQ(last.palette, Bytes(768, 0)) << "every colour black at the end";
}

// A figure drawn at a step: set 1..4, frame, top-left corner.
struct Placement {
  int set, frame, x, y;
};
struct StepPicture {
  int step;
  Placement figures[4];  // in drawing order
};
// Worked out by hand: figure 4 at (90, 200 - 5s), 1 at (7s, 100 + i), 2 at
// (230 - 7s, 100 + i), 3 at (320 - 10s, 30 + i); i, j, k = s mod 3, 5, 2, plus 1.
const StepPicture kStepPictures[] = {
    {0, {{4, 1, 90, 200}, {1, 1, 0, 101}, {2, 1, 230, 101}, {3, 1, 320, 31}}},
    {1, {{4, 1, 90, 195}, {1, 2, 7, 102}, {2, 2, 223, 102}, {3, 2, 310, 32}}},
    {2, {{4, 1, 90, 190}, {1, 3, 14, 103}, {2, 3, 216, 103}, {3, 1, 300, 33}}},
    {16, {{4, 1, 90, 120}, {1, 2, 112, 102}, {2, 2, 118, 102}, {3, 1, 160, 32}}},
    {44, {{4, 1, 90, -20}, {1, 3, 308, 103}, {2, 5, -78, 103}, {3, 1, -120, 33}}},
    {80, {{4, 1, 90, -200}, {1, 3, 560, 103}, {2, 1, -330, 103}, {3, 1, -480, 33}}},
};

TEST_P(Scene, StepsShowTheFiguresWhereTheyBelong) {
  const Result timing = runIntro(dir_);
  const double start = sceneStart(timing);
  ASSERT_GT(start, 0);
  // Halfway through each step's wait.
  auto shotTime = [&](int step) { return std::to_string(int(start + kStepMs * step + kStepMs / 2)); };
  std::string shotAt;
  for (const auto& p : kStepPictures) shotAt += (shotAt.empty() ? "" : ",") + shotTime(p.step);
  const Result r = runIntro(dir_, "", {{"BORVIK_SHOT_AT", shotAt}});
  ASSERT_EQ(r.exitCode, 0);

  const Bytes background = decodePictureIndices(dir_ / "lumora7.rvd", dir_);
  ASSERT_EQ(background.size(), size_t(kWidth * kHeight)) << "ImageMagick could not decode the picture";
  const char* files[] = {nullptr, "lumora4.rvd", "lumora5.rvd", "lumora3.rvd", "lumora2.rvd"};
  std::vector<Frame> sets[5];
  for (int n = 1; n <= 4; ++n) sets[n] = decodeSprites(readBytes(dir_ / files[n]));

  // The scene's colours are those of the picture's trailer, 6-bit on the DAC.
  const Bytes trailer = readBytes(dir_ / "lumora7.rvd");
  Bytes expectedPalette(768);
  for (int n = 0; n < 768; ++n)
    expectedPalette[size_t(n)] = uint8_t(((trailer[trailer.size() - 768 + size_t(n)] >> 2) * 255 + 31) / 63);

  for (const auto& p : kStepPictures) {
    SCOPED_TRACE("step " + std::to_string(p.step));
    Bytes expected = background;
    for (const Placement& f : p.figures) {
      const Frame& frame = sets[f.set].at(size_t(f.frame - 1));
      for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
          const int tx = f.x + x, ty = f.y + y;
          const uint8_t v = frame.pixels[size_t(y * frame.width + x)];
          if (v != 0 && tx >= 0 && tx < kWidth && ty >= 0 && ty < kHeight) expected[size_t(ty * kWidth + tx)] = v;
        }
    }
    const IndexedPng shot = readIndexedPng(fs::path(r.out) / ("shot-" + shotTime(p.step) + ".png"));
    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);
    int wrong = 0, first = -1;
    for (size_t n = 0; n < expected.size(); ++n)
      if (shot.indices[n] != expected[n] && wrong++ == 0) first = int(n);
    EXPECT_EQ(wrong, 0) << "first at x " << first % kWidth << ", y " << first / kWidth;
    EXPECT_EQ(shot.palette, expectedPalette);
  }
}

INSTANTIATE_TEST_SUITE_P(DataSets, Scene, ::testing::Values(DataSet{"fixture", false}, DataSet{"generated", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Keys ---------------------------------------------------------------------------------

struct KeyCase {
  const char* name;
  const char* script;
  int exitCode;
  bool byeShown;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
const KeyCase kKeyCases[] = {
    {"EscDuringFirstTitle", "500 esc\n", 1, true},      {"EscDuringSecondTitle", "9000 esc\n", 1, true},
    {"EscDuringScene", "20000 esc\n", 1, true},         {"EscHeldAndRepeating", "500 hold esc 2000\n", 1, true},
    {"LetterBeforeEsc", "500 a\n+100 esc\n", 0, false}, {"ExtendedKeyBeforeEsc", "500 up\n+100 esc\n", 0, false},
    {"OtherKeyOnly", "18000 space\n", 0, false},
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, OnlyTheFirstWaitingKeyCountsAfterTheWholeScene) {
  const KeyCase& c = GetParam();
  const fs::path dir = prepare({"keys", false});
  const Result r = runIntro(dir, c.script);
  EXPECT_EQ(r.exitCode, c.exitCode);
  expectWholeScene(r);
  EXPECT_EQ(r.finalText.rfind("By!\n", 0) == 0, c.byeShown) << r.finalText;
  const auto modes = r.events("mode");
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ((*modes.back())["mode"], c.byeShown ? "3" : "19");
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, Keys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Keys, EscAfterTheClosingKeyTestIsLeftAlone) {
  const fs::path dir = prepare({"late", false});
  const double end = sceneEnd(runIntro(dir));
  ASSERT_GT(end, 0);
  const Result r = runIntro(dir, std::to_string(int(end) + 500) + " esc\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.events("key").size(), 1u);
  EXPECT_EQ(r.finalText.find("By!"), std::string::npos);
  fs::remove_all(dir);
}

TEST(Keys, CtrlBreakStopsAtTheClosingKeyRead) {
  const fs::path dir = prepare({"break", false});
  const Result r = runIntro(dir, "500 ctrl-break\n");
  EXPECT_EQ(r.exitCode, 255);
  expectWholeScene(r);
  fs::remove_all(dir);
}

// --- Stops ----------------------------------------------------------------------------------

struct StopCase {
  const char* name;
  void (*spoil)(const fs::path& dir);
  Env env;
  int exitCode;
  const char* textPattern;  // the text screen's first line
  size_t filesOpened;       // how far down the intro's file list it got
  bool graphics = true;     // mode 13h was set
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
void keepAll(const fs::path&) {}
void removeFirstSprites(const fs::path& dir) { fs::remove(dir / "lumora4.rvd"); }
void removeScenePicture(const fs::path& dir) { fs::remove(dir / "lumora7.rvd"); }
void removeFirstTitle(const fs::path& dir) { fs::remove(dir / "lumora6.rvd"); }
void cutInsideLastFrame(const fs::path& dir) {
  Bytes b = readBytes(dir / "lumora5.rvd");
  b.pop_back();
  writeBytes(dir / "lumora5.rvd", b);
}
void fewerFramesThanDrawn(const fs::path& dir) {
  writeBytes(dir / "lumora5.rvd", encodeSprites({fixtureFrame(2, 1, 90, 20)}));
  writeBytes(dir / "lumora4.rvd", {});
}

// A heap of 100000 bytes holds the fixture's 10260 bytes of frames and the
// first 64000-byte block; the second misses 64000 - 25740 = 38260 bytes.
const StopCase kStopCases[] = {
    {"MissingSpriteFileAfterBothTitles",
     removeFirstSprites,
     {},
     2,
     "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.",
     4},
    {"MissingScenePicture", removeScenePicture, {}, 2, "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.", 8},
    {"MissingFirstTitle", removeFirstTitle, {}, 2, "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.", 1},
    {"SpriteFileCutInsideAFrame", cutInsideLastFrame, {}, 1, "Reading error in lumora5\\.rvd", 5},
    {"HeapTooSmallForTheBlocks", keepAll, {{"BORVIK_HEAP", "100000"}}, 1, "Not enough memory :38260 Byte", 7},
    {"HeapTooSmallForThePictureBuffer",
     keepAll,
     {{"BORVIK_HEAP", "9000"}},
     203,
     "Runtime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\\.",
     1},
    {"NoVga", keepAll, {{"BORVIK_VGA", "0"}}, 0, "", 0, false},
    {"SpriteSetsWithFewerFramesThanDrawn", fewerFramesThanDrawn, {}, 0, "", 9},
};

class Stops : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stops, EndWithTheirReportAndCode) {
  const StopCase& c = GetParam();
  const fs::path dir = prepare({"stops", false});
  c.spoil(dir);
  const Result r = runIntro(dir, "", c.env);
  EXPECT_EQ(r.exitCode, c.exitCode);
  const std::string firstLine = r.finalText.substr(0, r.finalText.find('\n'));
  EXPECT_TRUE(std::regex_match(firstLine, std::regex(c.textPattern))) << firstLine;
  const auto opened = r.opened();
  EXPECT_EQ(opened, std::vector<std::string>(kFilesInOrder.begin(), kFilesInOrder.begin() + long(c.filesOpened)));
  if (c.exitCode == 2) {
    EXPECT_EQ((*r.events("open").back())["ok"], "false");
  }
  EXPECT_EQ(!r.events("mode").empty(), c.graphics);
  fs::remove_all(dir);
}

TEST(Stops, MissingSpriteFileComesAfterBothTitlesFaded) {
  const fs::path dir = prepare({"titles", false});
  removeFirstSprites(dir);
  const Result r = runIntro(dir);
  ASSERT_EQ(r.exitCode, 2);
  // Two fades in and two out of 64 steps, one BIOS tick each.
  const auto opens = r.events("open");
  ASSERT_EQ(opens.size(), 4u);
  EXPECT_GE(opens[3]->t - opens[0]->t, 4 * 63 * kTickMs);
  EXPECT_GE(r.events("frame").size(), 4u * 60);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, Stops, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace introtest
