// SPDX-License-Identifier: GPL-2.0-or-later
// Whole runs of the game on the headless virtual PC: greeting, title menus, the ring of rooms, losing and winning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game_run.h"

namespace {

using gamerun::Event;
using gamerun::Result;
using gamerun::runGame;

// Keys that take a fresh game through the greeting and both menus with sound on.
constexpr const char* kToFirstRoom = "500 space\n15000 enter\n16000 enter\n";
constexpr double kFirstRoomMs = 27000;  // room 1 runs from here on

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would leave only the helper, and the test would run on.
#define REQUIRE_ASSETS() \
  if (!gamerun::haveAssets()) GTEST_SKIP() << "no generated asset set"

// An input script of taps, one every spacingMs from startMs.
std::string taps(double startMs, const std::string& key, int count, double spacingMs = 15) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(0);
  for (int i = 0; i < count; ++i) s << startMs + i * spacingMs << " " << key << "\n";
  return s.str();
}

std::vector<std::string> textLines(const Result& r) {
  std::vector<std::string> lines;
  for (const Event* e : r.events("text")) lines.push_back((*e)["s"]);
  return lines;
}

// The room backgrounds in the order their rooms were entered.
std::vector<int> roomsEntered(const Result& r) {
  static const std::vector<std::pair<std::string, int>> kBackgrounds = {
      {"kel13.kel", 1}, {"kel8.kel", 2}, {"kel7.kel", 3}, {"kel10.kel", 4},
      {"kel9.kel", 5},  {"kel6.kel", 6}, {"kel4.kel", 7}};
  std::vector<int> rooms;
  const std::vector<std::string> names = r.opened();
  for (size_t i = 0; i < names.size(); ++i) {
    // Starting from the hero's file gives one entry per room. A background is opened twice, for
    // its picture and its palette, so counting backgrounds directly would double each room.
    if (names[i] != "kel15.kel") continue;  // every room loads the hero first, then its picture
    // Takes the first background after this hero. Setting j to the end stops this loop too, since
    // the break leaves only the one over the table. A hero with no background after him adds
    // nothing.
    for (size_t j = i + 1; j < names.size(); ++j)
      for (const auto& [file, room] : kBackgrounds)
        if (names[j] == file) {
          rooms.push_back(room);
          j = names.size();
          break;
        }
  }
  return rooms;
}

// Gives -1 when the text never appears, which promptTime's callers catch by asking for a time
// after kFirstRoomMs.
double firstTextTime(const Result& r, const std::string& s) {
  for (const Event* e : r.events("text"))
    if ((*e)["s"] == s) return e->t;
  return -1;
}

TEST(Greeting, SixLinesInTheirColoursAToneAndOnlySpaceGoesOn) {
  // Neither key is the space, so the greeting waits until the 1000 ms limit ends the run, seen
  // below as exit code 124.
  const Result r = runGame("400 x\n450 enter\n", {{"BORVIK_TIMEOUT_MS", "1000"}});
  const std::vector<std::string> lines = r.finalLines();
  ASSERT_GE(lines.size(), 6u);
  const std::vector<std::string> expected = {" ",
                                             "ATTENTION! ONLY THIS VERSION IS REAL AND GOOD!",
                                             "Внимание!Только эта версия действительно настоящая и верная.",
                                             "Прошу всех играть только в нее.",
                                             " ",
                                             "Press [space] for begin ..."};
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string shown = lines[i].empty() ? " " : lines[i];  // final.txt drops trailing blanks
    EXPECT_EQ(shown, expected[i]) << "line " << i + 1;
  }
  struct Cell {
    int column, row, attr;
  };
  // Columns and rows count from 1. Most points are the ends of lines: row 2 is 46 characters long.
  // In row 3 the colour changes after the nine characters of "Внимание!", so column 9 has 4 and
  // column 10 has 3.
  for (const Cell c : {Cell{1, 1, 4}, Cell{1, 2, 4}, Cell{46, 2, 4}, Cell{9, 3, 4}, Cell{10, 3, 3}, Cell{60, 3, 3},
                       Cell{1, 4, 3}, Cell{1, 5, 3}, Cell{27, 6, 3}})
    EXPECT_EQ(r.attrAt(c.column, c.row), c.attr) << "column " << c.column << " row " << c.row;

  const auto tones = r.events("tone");
  const auto silences = r.events("silence");
  ASSERT_EQ(tones.size(), 1u);
  ASSERT_GE(silences.size(), 1u);
  EXPECT_EQ((*tones[0])["hz"], "500");
  EXPECT_NEAR(silences[0]->t - tones[0]->t, 300.0, 0.1);
  EXPECT_TRUE(r.events("mode").empty()) << "a key other than space went on";
  EXPECT_EQ(r.exitCode, 124);
}

TEST(Greeting, SpaceGoesOnToTheTitleAndRunsRepeatExactly) {
  const std::string script = "400 a\n700 space\n";
  const Result first = runGame(script, {{"BORVIK_TIMEOUT_MS", "3000"}});
  const Result second = runGame(script, {{"BORVIK_TIMEOUT_MS", "3000"}});
  const auto modes = first.events("mode");
  ASSERT_FALSE(modes.empty());
  // Mode 19 is the VGA's 320 x 200 picture mode with 256 colours. It must be set within 60 ms of
  // the space at 700, which shows that the "a" at 400 did not go on.
  EXPECT_EQ((*modes[0])["mode"], "19");
  EXPECT_GE(modes[0]->t, 700.0);
  EXPECT_LT(modes[0]->t, 760.0);
  ASSERT_EQ(first.trace.size(), second.trace.size());
  for (size_t i = 0; i < first.trace.size(); ++i)
    EXPECT_EQ(first.trace[i].fields, second.trace[i].fields) << "trace line " << i + 1;
}

TEST(Title, MenusShowThePictureOfTheirChoiceAndHelpReturnsToTheStartMenu) {
  REQUIRE_ASSETS();
  // Start menu: Up, "H", "x", "P", Down (odd count of toggles before Enter
  // would open help; here Down then Enter opens it). The help page's key, Enter,
  // is read again by the returning start menu, which goes on to the sound menu.
  const std::string script = std::string("500 space\n") +
                             "15000 up\n15200 H\n15400 x\n15600 P\n15800 down\n16000 down\n16200 enter\n"
                             "26000 enter\n"
                             "37000 up\n37200 enter\n";
  // Shots up to 16100 follow their key by 100 ms. Those at 25000 and 36900 wait until shortly
  // before the next key, which leaves the help page and the sound menu time to appear.
  const std::vector<std::pair<int, std::string>> shots = {
      {15100, "kel2.kel"}, {15300, "kel1.kel"}, {15500, "kel1.kel"},  {15700, "kel2.kel"}, {15900, "kel1.kel"},
      {16100, "kel2.kel"}, {25000, "kel3.kel"}, {36900, "kel11.kel"}, {37100, "kel12.kel"}};
  std::string at;
  for (const auto& [ms, picture] : shots) at += (at.empty() ? "" : ",") + std::to_string(ms);
  const Result r = runGame(script, {{"BORVIK_SHOT_AT", at}, {"BORVIK_TIMEOUT_MS", "42000"}});

  // The menu pictures stand twice because a picture and its palette are read by separate openings.
  // kel1 and kel2 come again after kel3, as the start menu loads both when help returns to it.
  const std::vector<std::string> expectedOpens = {"lumora6.rvd", "lumora6.rvd", "lumora1.rvd", "kel1.kel",  "kel1.kel",
                                                  "kel2.kel",    "kel2.kel",    "kel3.kel",    "kel3.kel",  "kel1.kel",
                                                  "kel1.kel",    "kel2.kel",    "kel2.kel",    "kel11.kel", "kel11.kel",
                                                  "kel12.kel",   "kel12.kel",   "kel15.kel"};
  const std::vector<std::string> opens = r.opened();
  ASSERT_GE(opens.size(), expectedOpens.size());
  EXPECT_EQ(std::vector<std::string>(opens.begin(), opens.begin() + long(expectedOpens.size())), expectedOpens);

  for (const auto& [ms, picture] : shots) {
    const std::vector<uint8_t> shown = gamerun::pngIndices(r.out + "/shot-" + std::to_string(ms) + ".png");
    const std::vector<uint8_t> decoded = gamerun::ffmpegIndices(picture);
    // 320 x 200 pixels. Without the size checks two failed decodes would give two empty lists,
    // which compare equal.
    ASSERT_EQ(shown.size(), 64000u) << ms;
    ASSERT_EQ(decoded.size(), 64000u) << picture;
    EXPECT_TRUE(shown == decoded) << "at " << ms << " ms the screen is not " << picture;
  }
}

TEST(Title, SoundMenuChoiceDecidesTheRoomsTones) {
  REQUIRE_ASSETS();
  struct Case {
    const char* soundKeys;
    bool tones;
  };
  for (const Case c : {Case{"16000 enter\n", true}, Case{"16000 down\n16100 enter\n", false}}) {
    const std::string script = std::string("500 space\n15000 enter\n") + c.soundKeys + "27000 insert\n";
    const Result r = runGame(script, {{"BORVIK_TIMEOUT_MS", "28000"}});
    bool click = false;
    // 150 Hz is the click of a throw, here from Insert at 27000. The time bound keeps out tones
    // from before the room.
    for (const Event* e : r.events("tone")) click = click || (e->t > 26000 && (*e)["hz"] == "150");
    EXPECT_EQ(click, c.tones) << c.soundKeys;
  }
}

TEST(Title, TooLittleMemoryForTheSecondMenuBlockStops) {
  REQUIRE_ASSETS();
  // The heap is larger than the 58000 bytes the message names, so the request fails because
  // earlier blocks already hold part of it.
  const Result r = runGame("500 space\n", {{"BORVIK_HEAP", "70000"}, {"BORVIK_TIMEOUT_MS", "30000"}});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_FALSE(r.finalLines().empty());
  EXPECT_EQ(r.finalLines()[0], "Not enough memory :58000 Byte");
}

TEST(Ring, WalkingRightPassesEveryRoomAndLeftFromRoomFourReturnsToRoomOne) {
  REQUIRE_ASSETS();
  // 31 steps right leave a room entered at x 20: eight exits go round the ring and on into room 4.
  std::string script = kToFirstRoom + taps(kFirstRoomMs, "right", 31 * 8);
  // A hero entering at x 20 needs 30 steps of 10 to reach 320, and the 31st takes him into the
  // next room, again at x 20. The 248 taps therefore end just inside the ninth room of the list.
  const Result right = runGame(script, {{"BORVIK_TIMEOUT_MS", "36000"}});
  EXPECT_EQ(roomsEntered(right), (std::vector<int>{1, 4, 5, 3, 2, 6, 7, 1, 4}));

  // Into room 4, one step left back to room 1 at x 300, then far more steps
  // left than the 28 to its wall: no room lies beyond it.
  script = kToFirstRoom + taps(kFirstRoomMs, "right", 31) + taps(kFirstRoomMs + 1000, "left", 1) +
           taps(kFirstRoomMs + 1500, "left", 40);
  // From x 300, 28 steps of 10 reach x 20, and the other 12 taps push against room 1's wall. A way
  // out there would add a fourth number to the list.
  const Result left = runGame(script, {{"BORVIK_TIMEOUT_MS", "30000"}});
  EXPECT_EQ(roomsEntered(left), (std::vector<int>{1, 4, 1}));
}

TEST(Flow, WithoutVgaTheWalkPassesEveryRoomAndPromptsOnTheTextScreen) {
  // "Y" at 1000 is ignored, "y" at 1100 starts the walk again and "n" at 2000 ends the run. No
  // asset check is needed, as no file is opened.
  const Result r = runGame("500 space\n1000 Y\n1100 y\n2000 n\n", {{"BORVIK_VGA", "0"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.opened().empty());
  std::vector<const Event*> prompts;
  for (const Event* e : r.events("text"))
    if ((*e)["s"] == "New Borvik(Y/N)?") prompts.push_back(e);
  ASSERT_EQ(prompts.size(), 2u) << "yes repeats the walk and asks again";
  EXPECT_EQ((*prompts[0])["row"], "15");
  EXPECT_EQ((*prompts[0])["col"], "12");
  EXPECT_EQ((*prompts[0])["attr"], "142");
  EXPECT_GT(prompts[1]->t, 1100.0);
}

// Room 1 with the hero standing in the enemies' patrol until he is beaten.
std::string standInThePatrol() { return kToFirstRoom + taps(kFirstRoomMs, "right", 13); }

double promptTime() {
  // The probe run is made once and shared by the tests that need it. Its time holds for their runs
  // too, since runs repeat exactly and the added keys come after the prompt.
  static const double t = [] {
    const Result probe = runGame(standInThePatrol(), {{"BORVIK_TIMEOUT_MS", "90000"}});
    return firstTextTime(probe, "New Borvik(Y/N)?");
  }();
  return t;
}

TEST(Losing, NoAtThePromptEndsInTextModeAndOnlyLowerCaseAnswers) {
  REQUIRE_ASSETS();
  const double t = promptTime();
  ASSERT_GT(t, kFirstRoomMs) << "the hero was never beaten";
  std::ostringstream keys;
  // Upper-case answers come first. Were "N" accepted, the exit would come before int(t) + 300;
  // were "Y" accepted, a new game would open files after kel5.kel.
  keys << int(t) + 100 << " Y\n" << int(t) + 200 << " N\n" << int(t) + 300 << " n\n";
  const int shotAt = int(t) + 50;
  const Result r = runGame(standInThePatrol() + keys.str(),
                           {{"BORVIK_TIMEOUT_MS", "90000"}, {"BORVIK_SHOT_AT", std::to_string(shotAt)}});
  EXPECT_EQ(r.exitCode, 0);

  // The prompt's picture, and over it the question in 8 x 8 characters of
  // colour 142 from column 12, row 15: pixels 88..215 by 112..119.
  const std::vector<uint8_t> shown = gamerun::pngIndices(r.out + "/shot-" + std::to_string(shotAt) + ".png");
  const std::vector<uint8_t> picture = gamerun::ffmpegIndices("kel5.kel");
  ASSERT_EQ(shown.size(), 64000u);
  ASSERT_EQ(picture.size(), 64000u);
  // Inside the text box pixels of colour 142 are counted, outside it pixels that differ from the
  // picture. The box is 16 characters of 8 pixels wide: 88 + 128 - 1 = 215.
  int lettered = 0, elsewhere = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool inText = x >= 88 && x <= 215 && y >= 112 && y <= 119;
      const uint8_t p = shown[y * 320 + x];
      if (inText)
        lettered += p == 142;
      else
        elsewhere += p != picture[y * 320 + x];
    }
  EXPECT_GT(lettered, 100);
  EXPECT_EQ(elsewhere, 0);
  ASSERT_FALSE(r.events("exit").empty());
  EXPECT_GE(r.events("exit")[0]->t, int(t) + 300);
  EXPECT_EQ((*r.events("mode").back())["mode"], "3");
  const std::vector<std::string> opens = r.opened();
  EXPECT_EQ(opens.back(), "kel5.kel");
  EXPECT_EQ(std::count(opens.begin(), opens.end(), "h1.rvd"), 0);
}

TEST(Losing, YesStartsAgainInRoomOneWithTheNewGameValues) {
  REQUIRE_ASSETS();
  const double t = promptTime();
  ASSERT_GT(t, kFirstRoomMs);
  const int shotAt = int(t) + 3000;
  std::ostringstream keys;
  keys << int(t) + 100 << " y\n";
  const Result r = runGame(standInThePatrol() + keys.str(), {{"BORVIK_TIMEOUT_MS", std::to_string(shotAt + 100)},
                                                             {"BORVIK_SHOT_AT", std::to_string(shotAt)}});
  EXPECT_EQ(roomsEntered(r), (std::vector<int>{1, 1}));
  int greetings = 0;
  for (const std::string& s : textLines(r)) greetings += s.rfind("ATTENTION!", 0) == 0;
  EXPECT_EQ(greetings, 1);
  const std::vector<std::string> opens = r.opened();
  // One showing of the title opens this file twice, so 2 means a single showing.
  EXPECT_EQ(std::count(opens.begin(), opens.end(), "lumora6.rvd"), 2) << "the title is not shown again";

  // Status lines of a new game: full health (x 5..70) and fourteen enemies (x 5..70).
  const std::vector<uint8_t> screen = gamerun::pngIndices(r.out + "/shot-" + std::to_string(shotAt) + ".png");
  ASSERT_EQ(screen.size(), 64000u);
  // A health of 140 is drawn as half its value, to x 70, and 14 enemies as five pixels each, also
  // to x 70. From x 71 the cleared patch shows again.
  for (int x = 5; x <= 70; ++x) {
    EXPECT_EQ(screen[3 * 320 + x], 95) << "health line at x " << x;
    EXPECT_EQ(screen[4 * 320 + x], 75) << "enemies line at x " << x;
  }
  EXPECT_EQ(screen[3 * 320 + 71], 0);
  EXPECT_EQ(screen[4 * 320 + 71], 0);
}

}  // namespace
