// SPDX-License-Identifier: GPL-2.0-or-later
// The fault table: every way a run can fail, each triggered through the automation interface in a scratch copy of the asset set.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "headless_run.h"
#include "platform/byte_order.h"
#include "winning_plan.h"

namespace robust {
namespace {

using namespace headless;
using winning::kThroughMenus;
using winning::winningScript;
using winning::winningWalk;

// --- How a file is broken -----------------------------------------------------------

using Maker = std::function<Bytes(const Bytes& original)>;

void putWord(Bytes& b, size_t at, unsigned v) { byteorder::putLe16(&b[at], v); }
void putDword(Bytes& b, size_t at, uint32_t v) { byteorder::putLe32(&b[at], v); }
uint32_t dword(const Bytes& b, size_t at) { return byteorder::le32(&b[at]); }

const Maker kEmpty = [](const Bytes&) { return Bytes{}; };
// Pictures and animations lose their second half; sprite files their last byte,
// which is inside their last frame.
const Maker kFirstHalf = [](const Bytes& b) { return Bytes(b.begin(), b.begin() + b.size() / 2); };
const Maker kLastByteGone = [](const Bytes& b) { return Bytes(b.begin(), b.end() - 1); };

// A picture whose header claims 640 x 400 (four times the screen) and whose
// data fills all of it, before a palette trailer.
const Maker kOversizedPicture = [](const Bytes&) {
  Bytes b(128, 0);
  putWord(b, 12, 640);
  putWord(b, 14, 400);
  b[65] = 1;
  putWord(b, 66, 640);
  for (int pixels = 0; pixels < 640 * 400; pixels += 63) b.insert(b.end(), {0xFF, 0x07});
  b.push_back(12);
  b.insert(b.end(), 768, 0x80);
  return b;
};

// A sprite file of n frames of length bytes each (a 1 x 1 picture and padding).
Bytes spriteFile(int n, unsigned length) {
  Bytes b;
  for (int i = 0; i < n; ++i) {
    Bytes frame(length, 7);
    putWord(frame, 0, 1);
    putWord(frame, 2, 1);
    b.push_back(uint8_t(length));
    b.push_back(uint8_t(length >> 8));
    b.insert(b.end(), frame.begin(), frame.end());
  }
  return b;
}
// More frames than a sprite set holds.
const Maker kSeventeenFrames = [](const Bytes&) { return spriteFile(17, 8); };

// The animation with a first frame larger than the frame buffer put in front.
const Maker kOversizedAnimation = [](const Bytes& b) {
  constexpr uint32_t kBig = 70000 + 16;
  Bytes frame(kBig, 0);
  putDword(frame, 0, kBig);
  putWord(frame, 4, 0xF1FA);
  Bytes out(b.begin(), b.begin() + 128);
  putDword(out, 0, dword(b, 0) + kBig);
  putWord(out, 6, byteorder::le16(&b[6]) + 1u);
  out.insert(out.end(), frame.begin(), frame.end());
  out.insert(out.end(), b.begin() + 128, b.end());
  return out;
};
// The magic AF11h with its two bytes the wrong way round.
const Maker kMagicSwapped = [](const Bytes& b) {
  Bytes out = b;
  std::swap(out[4], out[5]);
  return out;
};
// A header whose file size says 1 KB: the store is too small for the file.
const Maker kSizeFieldOneKb = [](const Bytes& b) {
  Bytes out = b;
  putDword(out, 0, 1024);
  return out;
};

struct Broken {
  std::string file;
  Maker make;  // empty: the file is removed
};

// --- The table ------------------------------------------------------------------------------

enum class Script {
  None,             // no keys
  Menus,            // through the menus
  Help,             // the help page, then through the menus
  Beaten,           // beaten in room 1, "n" at the prompt
  Walk,             // Right taps through the ring of rooms
  Win,              // the planned walk to the ending
  BreakInRoom,      // beaten in room 1 after a Ctrl-Break there
  BreakAtPrompt,    // Ctrl-Break while the prompt waits for its key
  BreakInPlayback,  // the planned walk, Ctrl-Break during the closing animation
  Greeting,         // Ctrl-Break while the greeting waits for the space bar
  GreetingTone,     // Ctrl-Break during the greeting's tone, before its last line
  Break,            // the intro: Ctrl-Break during its scene
  Esc,              // the intro: Esc during its scene
};

struct FaultCase {
  std::string name;
  std::string program;
  std::vector<Broken> broken;
  Env env;
  Script script;
  std::vector<std::string> args;
  std::string message;  // text the run writes; empty: no failure text at all
  int mode;             // the last mode set: 0 never, 3 text, 19 graphics
  int exitCode;
  std::string wentOnTo{};  // a file opened after the broken one: the run went on past it
  // With BORVIK_TIME: midnight falls after the first open of the first file
  // and before the first open of the second (before the end when empty).
  std::pair<std::string, std::string> midnightBetween{};
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

constexpr int kNeverSet = 0;
constexpr int kText = 3;
constexpr int kGraphics = 19;
constexpr int kTimedOut = 124;
const char* const kPrompt = "New Borvik(Y/N)?";
const char* const kThanks = "Thank You for plaing \"Borvik 2\"\nI think to create next game - \"Quilmdrub\"\n";

// Heap needs worked out from the files: the frames of a sprite file are blocks
// of their stated lengths; a room takes its sprite sets, then two 64000-byte
// blocks, then the picture reader's 10000 bytes.
unsigned frameBytes(const std::string& file) {
  const Bytes b = readBytes(dataDir() / file);
  unsigned total = 0;
  for (size_t at = 0; at + 2 <= b.size();) {
    const unsigned length = byteorder::le16(&b[at]);
    total += length;
    at += 2 + length;
  }
  return total;
}

std::vector<FaultCase> gameCases() {
  std::vector<FaultCase> cases;
  struct Picture {
    const char* file;
    Script script;
    const char* next;  // opened after it when the run goes on
  };
  // Title and menu pictures, the help page, the prompt's picture, the rooms along the ring.
  const Picture pictures[] = {
      {"lumora6.rvd", Script::Beaten, "lumora1.rvd"}, {"lumora1.rvd", Script::Beaten, "kel1.kel"},
      {"kel1.kel", Script::Beaten, "kel2.kel"},       {"kel2.kel", Script::Beaten, "kel11.kel"},
      {"kel3.kel", Script::Help, "kel11.kel"},        {"kel11.kel", Script::Beaten, "kel12.kel"},
      {"kel12.kel", Script::Beaten, "kel13.kel"},     {"kel5.kel", Script::Beaten, ""},
      {"kel13.kel", Script::Beaten, "kel5.kel"},      {"kel10.kel", Script::Walk, "kel9.kel"},
      {"kel9.kel", Script::Walk, "kel7.kel"},         {"kel7.kel", Script::Walk, "kel8.kel"},
      {"kel8.kel", Script::Walk, "kel6.kel"},         {"kel6.kel", Script::Walk, "kel4.kel"},
      {"kel4.kel", Script::Walk, "kel13.kel"},
  };
  for (const Picture& p : pictures) {
    const bool walk = p.script == Script::Walk || p.script == Script::Help;
    const std::string end = walk ? "" : kPrompt;
    const int mode = walk ? kGraphics : kText;
    const int code = walk ? kTimedOut : 0;
    const Env env = walk ? Env{{"BORVIK_TIMEOUT_MS", "50000"}} : Env{};
    cases.push_back(
        {std::string("missing_") + p.file, "game", {{p.file, {}}}, env, p.script, {}, end, mode, code, p.next});
    cases.push_back(
        {std::string("empty_") + p.file, "game", {{p.file, kEmpty}}, env, p.script, {}, end, mode, code, p.next});
    cases.push_back(
        {std::string("short_") + p.file, "game", {{p.file, kFirstHalf}}, env, p.script, {}, end, mode, code, p.next});
    cases.push_back({std::string("oversized_") + p.file,
                     "game",
                     {{p.file, kOversizedPicture}},
                     env,
                     p.script,
                     {},
                     end,
                     mode,
                     code,
                     p.next});
  }

  // The hero, the shot and room 1's enemies load in room 1; kel17 in room 4, kel19 in room 2.
  const Picture sprites[] = {{"kel15.kel", Script::Walk, "kel10.kel"},
                             {"kel16.kel", Script::Walk, "kel10.kel"},
                             {"kel18.kel", Script::Walk, "kel10.kel"},
                             {"kel17.kel", Script::Walk, "kel9.kel"},
                             {"kel19.kel", Script::Walk, "kel6.kel"}};
  const Env walkEnv{{"BORVIK_TIMEOUT_MS", "50000"}};
  for (const Picture& s : sprites) {
    const std::string f = s.file;
    cases.push_back({"missing_" + f, "game", {{f, {}}}, walkEnv, s.script, {}, "File not found " + f + "\n", kText, 1});
    cases.push_back({"empty_" + f, "game", {{f, kEmpty}}, walkEnv, s.script, {}, "", kGraphics, kTimedOut, s.next});
    cases.push_back(
        {"short_" + f, "game", {{f, kLastByteGone}}, walkEnv, s.script, {}, "Reading error in " + f + "\n", kText, 1});
    cases.push_back({"oversized_" + f,
                     "game",
                     {{f, kSeventeenFrames}},
                     walkEnv,
                     s.script,
                     {},
                     "Too many frames in " + f + "\n",
                     kText,
                     1});
  }

  // The closing animation and the player's checks, at the end of a won game.
  const Bytes animation = readBytes(dataDir() / "h1.rvd");
  const uint32_t needKb = animation.size() >= 4 ? (dword(animation, 0) + 1023) >> 10 : 0;
  const std::string report = "Runtime error 100 at ";
  cases.insert(
      cases.end(),
      {
          {"missing_h1.rvd",
           "game",
           {{"h1.rvd", {}}},
           {},
           Script::Win,
           {},
           "ERROR! Can not open file 'h1.rvd'.\n",
           kGraphics,
           0},
          {"empty_h1.rvd", "game", {{"h1.rvd", kEmpty}}, {}, Script::Win, {}, report, kGraphics, 100},
          {"short_h1.rvd_from_xms", "game", {{"h1.rvd", kFirstHalf}}, {}, Script::Win, {}, kThanks, kText, 0},
          {"short_h1.rvd_from_file",
           "game",
           {{"h1.rvd", kFirstHalf}},
           {{"BORVIK_XMS_KB", "0"}},
           Script::Win,
           {},
           report,
           kGraphics,
           100},
          {"oversized_h1.rvd", "game", {{"h1.rvd", kOversizedAnimation}}, {}, Script::Win, {}, kThanks, kText, 0},
          {"wrong_type_h1.rvd",
           "game",
           {{"h1.rvd", kMagicSwapped}},
           {},
           Script::Win,
           {},
           "ERROR! File 'h1.rvd' is of a wrong file type.\n",
           kText,
           0},
          {"xms_refuses_a_move",
           "game",
           {{"h1.rvd", kSizeFieldOneKb}},
           {},
           Script::Win,
           {},
           "ERROR! XMS routine has reported error 167\n",
           kText,
           0},
          {"no_xms_driver", "game", {}, {{"BORVIK_XMS_KB", "0"}}, Script::Win, {}, kThanks, kText, 0},
          {"xms_just_too_small",
           "game",
           {},
           {{"BORVIK_XMS_KB", std::to_string(needKb)}},
           Script::Win,
           {},
           "ERROR! Not enough XMS for the file\n",
           kText,
           0},
          {"xms_one_kb_more",
           "game",
           {},
           {{"BORVIK_XMS_KB", std::to_string(needKb + 1)}},
           Script::Win,
           {},
           kThanks,
           kText,
           0},
          {"no_mode_13h",
           "game",
           {},
           {{"BORVIK_MODE13", "0"}},
           Script::Win,
           {},
           "ERROR! Video mode 013h - 320x200x256 colors - is not supported.\n",
           kGraphics,
           0},
          {"no_mode_13h_unchecked", "game", {}, {{"BORVIK_MODE13", "0"}}, Script::Win, {"-N"}, kThanks, kText, 0},
          {"bad_speed", "game", {}, {}, Script::Win, {"-Sx"}, "ERROR! Can not parse speed 'x'.\n", kGraphics, 0},
          {"midnight_in_playback",
           "game",
           {},
           {{"BORVIK_TIME", "playback"}},
           Script::Win,
           {},
           kThanks,
           kText,
           0,
           "",
           {"h1.rvd", ""}},
          {"break_in_playback", "game", {}, {}, Script::BreakInPlayback, {}, "^C\n", kText, 255},
      });

  // The heap at each allocation point: the picture reader's buffer of the first
  // title; block B of the start menu; room 1's second block; a sprite frame.
  const unsigned room1Sprites = frameBytes("kel15.kel") + 2 * frameBytes("kel18.kel") + frameBytes("kel16.kel");
  const unsigned menus = 2 * 64000 + 10000;
  cases.insert(cases.end(), {
                                {"heap_picture_buffer",
                                 "game",
                                 {},
                                 {{"BORVIK_HEAP", "9999"}},
                                 Script::Menus,
                                 {},
                                 "Runtime error 203 at ",
                                 kGraphics,
                                 203},
                                {"heap_menu_block",
                                 "game",
                                 {},
                                 {{"BORVIK_HEAP", "100000"}},
                                 Script::Menus,
                                 {},
                                 "Not enough memory :28000 Byte\n",
                                 kText,
                                 1},
                                {"heap_room_block",
                                 "game",
                                 {},
                                 {{"BORVIK_HEAP", std::to_string(menus)}},
                                 Script::Menus,
                                 {},
                                 "Not enough memory :" + std::to_string(room1Sprites + 2 * 64000 - menus) + " Byte\n",
                                 kText,
                                 1},
                                // Seven frames of 65535 bytes: the seventh finds 450000 - 6 x 65535 = 56790.
                                {"heap_sprite_frame",
                                 "game",
                                 {{"kel15.kel", [](const Bytes&) { return spriteFile(7, 65535); }}},
                                 {},
                                 Script::Menus,
                                 {},
                                 "Not enough memory :8745 Byte\n",
                                 kText,
                                 1},
                            });

  cases.insert(
      cases.end(),
      {
          {"no_vga", "game", {}, {{"BORVIK_VGA", "0"}}, Script::Beaten, {}, kPrompt, kText, 0},
          {"midnight_in_fade",
           "game",
           {},
           {{"BORVIK_TIME", "23:59:58"}},
           Script::Beaten,
           {},
           kPrompt,
           kText,
           0,
           "",
           {"lumora6.rvd", "lumora1.rvd"}},
          {"midnight_in_room",
           "game",
           {},
           {{"BORVIK_TIME", "23:59:34"}},
           Script::Beaten,
           {},
           kPrompt,
           kText,
           0,
           "",
           {"kel13.kel", "kel5.kel"}},
          {"break_at_greeting",
           "game",
           {},
           {},
           Script::Greeting,
           {},
           "Press [space] for begin ...\n^C\n",
           kNeverSet,
           255},
          {"break_in_greeting_tone", "game", {}, {}, Script::GreetingTone, {}, " \n^C\n", kNeverSet, 255},
          {"break_in_room", "game", {}, {}, Script::BreakInRoom, {}, "^C\n", kGraphics, 255},
          {"break_at_prompt", "game", {}, {}, Script::BreakAtPrompt, {}, std::string(kPrompt) + "^C\n", kGraphics, 255},
      });
  return cases;
}

std::vector<FaultCase> introCases() {
  std::vector<FaultCase> cases;
  for (const char* picture : {"lumora6.rvd", "lumora1.rvd", "lumora7.rvd"}) {
    const std::string f = picture;
    cases.push_back(
        {"intro_missing_" + f, "intro", {{f, {}}}, {}, Script::None, {}, "Runtime error 002 at ", kGraphics, 2});
    cases.push_back({"intro_empty_" + f, "intro", {{f, kEmpty}}, {}, Script::None, {}, "", kGraphics, 0});
    cases.push_back({"intro_short_" + f, "intro", {{f, kFirstHalf}}, {}, Script::None, {}, "", kGraphics, 0});
    cases.push_back(
        {"intro_oversized_" + f, "intro", {{f, kOversizedPicture}}, {}, Script::None, {}, "", kGraphics, 0});
  }
  for (const char* sprite : {"lumora4.rvd", "lumora5.rvd", "lumora3.rvd", "lumora2.rvd"}) {
    const std::string f = sprite;
    cases.push_back(
        {"intro_missing_" + f, "intro", {{f, {}}}, {}, Script::None, {}, "Runtime error 002 at ", kGraphics, 2});
    cases.push_back({"intro_empty_" + f, "intro", {{f, kEmpty}}, {}, Script::None, {}, "", kGraphics, 0});
    cases.push_back({"intro_short_" + f,
                     "intro",
                     {{f, kLastByteGone}},
                     {},
                     Script::None,
                     {},
                     "Reading error in " + f + "\n",
                     kText,
                     1});
    cases.push_back({"intro_oversized_" + f,
                     "intro",
                     {{f, kSeventeenFrames}},
                     {},
                     Script::None,
                     {},
                     "Too many frames in " + f + "\n",
                     kText,
                     1});
  }
  // The intro's sprite sets are taken before its two blocks; with the titles'
  // 10000 bytes of heap, a 9000-byte frame of the second set comes up short by
  // what the first set took less 1000; with 10000 bytes left after all four
  // sets, the first block lacks 54000.
  const unsigned firstSet = frameBytes("lumora4.rvd");
  const unsigned allSets = firstSet + frameBytes("lumora5.rvd") + frameBytes("lumora3.rvd") + frameBytes("lumora2.rvd");
  cases.insert(cases.end(),
               {
                   {"intro_heap_picture_buffer",
                    "intro",
                    {},
                    {{"BORVIK_HEAP", "9999"}},
                    Script::None,
                    {},
                    "Runtime error 203 at ",
                    kGraphics,
                    203},
                   {"intro_heap_sprite_frame",
                    "intro",
                    {{"lumora5.rvd", [](const Bytes&) { return spriteFile(1, 9000); }}},
                    {{"BORVIK_HEAP", "10000"}},
                    Script::None,
                    {},
                    "Not enough memory :" + std::to_string(firstSet - 1000) + " Byte\n",
                    kText,
                    1},
                   {"intro_heap_block",
                    "intro",
                    {},
                    {{"BORVIK_HEAP", std::to_string(allSets + 10000)}},
                    Script::None,
                    {},
                    "Not enough memory :54000 Byte\n",
                    kText,
                    1},
                   {"intro_no_vga", "intro", {}, {{"BORVIK_VGA", "0"}}, Script::None, {}, "", kNeverSet, 0},
                   {"intro_midnight_in_fade",
                    "intro",
                    {},
                    {{"BORVIK_TIME", "23:59:58"}},
                    Script::None,
                    {},
                    "",
                    kGraphics,
                    0,
                    "",
                    {"lumora6.rvd", "lumora1.rvd"}},
                   {"intro_break_at_closing_key", "intro", {}, {}, Script::Break, {}, "^C\n", kGraphics, 255},
                   {"intro_esc", "intro", {}, {}, Script::Esc, {}, "By!\n", kText, 1},
               });
  // The player's frame buffer: 65534 bytes of heap are enough, one fewer is not.
  cases.insert(cases.end(), {
                                {"player_heap_frame_buffer",
                                 "fliplay",
                                 {},
                                 {{"BORVIK_HEAP", "65533"}},
                                 Script::None,
                                 {"h1.rvd"},
                                 "ERROR! Can not allocate enough memory to a frame buffer.\n",
                                 kNeverSet,
                                 0},
                                {"player_heap_exactly_enough",
                                 "fliplay",
                                 {},
                                 {{"BORVIK_HEAP", "65534"}},
                                 Script::None,
                                 {"h1.rvd"},
                                 "",
                                 kText,
                                 0},
                            });
  return cases;
}

std::vector<FaultCase> allCases() {
  if (!haveAssets()) return {};
  std::vector<FaultCase> cases = gameCases();
  const std::vector<FaultCase> more = introCases();
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

// "Runtime error NNN at SSSS:OOOO." and a line end somewhere in text, NNN the
// exit code in three digits, the address in upper-case hexadecimal.
bool isRuntimeErrorReport(const std::string& text, int code) {
  char number[4];
  std::snprintf(number, sizeof number, "%03d", code);
  const std::string head = std::string("Runtime error ") + number + " at ";
  const size_t at = text.find(head);
  if (at == std::string::npos) return false;
  const std::string address = text.substr(at + head.size(), 11);
  if (address.size() != 11 || address[4] != ':' || address.substr(9) != ".\n") return false;
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8})
    if (!std::isdigit(static_cast<unsigned char>(address[i])) && (address[i] < 'A' || address[i] > 'F')) return false;
  return true;
}

// --- Running a row ----------------------------------------------------------------------------

constexpr int kTapMs = 15;  // a little longer than a frame: one key a frame

// Through the menus into room 1, where the hero stands in both patrols until he
// is beaten; the answer tapped every half second from before the prompt on
// (the room takes the early taps and does nothing with them); no answer when empty.
std::string beatenScript(const std::string& answer = "n") {
  // Room 1 starts about 25.6 s in; thirteen steps right put the hero at x 150,
  // inside both patrols, where contact drains his 140 points within seconds.
  std::string s = kThroughMenus;
  for (int i = 0; i < 13; ++i) s += std::to_string(28000 + kTapMs * i) + " right\n";
  if (!answer.empty())
    for (int t = 30000; t <= 90000; t += 500) s += std::to_string(t) + " " + answer + "\n";
  return s;
}

// Through the menus, then Right taps a frame apart that walk the hero through
// the ring of rooms, room 1 to 7 and on.
std::string walkScript() {
  std::string s = kThroughMenus;
  for (int i = 0; i < 2000; ++i) s += std::to_string(28000 + kTapMs * i) + " right\n";
  return s;
}

// The text of every failure stop; a run that goes on writes none of them.
const char* const kStopMarks[] = {"Runtime error",  "ERROR!",          "Not enough", "Reading error",
                                  "File not found", "Too many frames", "^C",         "By!"};

// Time of day that puts midnight 2.5 s into the closing animation of the planned walk.
std::string playbackMidnight() {
  const Result won = runProgram("game", dataDir(), winningScript());
  const int64_t startMs = 86400000 - int64_t(won.lastOpen("h1.rvd")) - 2500;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", int(startMs / 3600000), int(startMs / 60000 % 60),
                int(startMs / 1000 % 60), int(startMs % 1000));
  return text;
}

std::string scriptOf(Script script, const Env& env) {
  switch (script) {
    case Script::None: return "";
    case Script::Menus: return kThroughMenus;
    case Script::Help: {
      // Up and Enter open the help page; a key leaves it and, still waiting,
      // goes on from the fresh start menu; Enter in the sound menu.
      std::string s = "500 space\n15000 up\n15100 enter\n24000 enter\n35000 enter\n";
      for (int i = 0; i < 400; ++i) s += std::to_string(42000 + 15 * i) + " right\n";
      return s;
    }
    case Script::Beaten: return beatenScript();
    case Script::Walk: return walkScript();
    case Script::Win: return winningScript(env);
    case Script::Greeting: return "400 ctrl-break\n";
    case Script::GreetingTone: return "100 ctrl-break\n";
    case Script::BreakInRoom:
      return kThroughMenus + "27000 ctrl-break\n" + beatenScript("").substr(kThroughMenus.size());
    case Script::BreakAtPrompt: {
      const Result beaten = runProgram("game", dataDir(), beatenScript(""));
      return beatenScript("") + std::to_string(int64_t(beaten.textAt(kPrompt)) + 200) + " ctrl-break\n";
    }
    case Script::BreakInPlayback: {
      const std::string win = winningScript(env);
      const Result won = runProgram("game", dataDir(), win);
      return win + std::to_string(int64_t(won.lastOpen("h1.rvd")) + 1000) + " ctrl-break\n";
    }
    case Script::Break: return "20000 ctrl-break\n";
    case Script::Esc: return "20000 esc\n";
  }
  return "";
}

class FaultTable : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTable, EndsAsExpected) {
  const FaultCase& c = GetParam();
  const bool byTheWalk = c.script == Script::Win || c.script == Script::BreakInPlayback;
  if (byTheWalk) {
    // These rows test the ending's faults, and reach it by the planned walk:
    // when play has changed so that the walk no longer wins, the walk's own
    // test below fails for it, once, and these rows say so instead of each
    // waiting out a run that never ends.
    if (const winning::Walk plain = winningWalk(); plain.script.empty()) {
      GTEST_SKIP() << "the planned walk does not reach the ending (" << plain.failure
                   << "): FaultTableWalk.ReachesTheEndingOfTheIntactGame fails for it";
    }
  }
  const fs::path data = dataCopy();
  for (const Broken& b : c.broken) {
    const fs::path file = data / b.file;
    if (b.make) {
      writeBytes(file, b.make(readBytes(file)));
    } else {
      fs::remove(file);
    }
  }
  Env env = c.env;
  Env planEnv;  // the settings that move the planned key times
  std::string time = "12:00:00";
  for (auto& [name, value] : env) {
    if (name != "BORVIK_TIME") continue;
    if (value == "playback") value = playbackMidnight();
    planEnv.emplace_back(name, value);
    time = value;
  }
  if (byTheWalk) {
    const winning::Walk walk = winningWalk(planEnv);
    ASSERT_FALSE(walk.script.empty()) << "no winning walk with these settings: " << walk.failure;
  }
  const std::string script = scriptOf(c.script, planEnv);

  const Result r = runProgram(c.program, data, script, env, c.args);
  const std::string text = r.text();
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.lastMode(), c.mode);
  if (!c.message.empty()) {
    EXPECT_NE(text.find(c.message), std::string::npos) << "text written:\n" << text;
  }
  if (c.message.rfind("Runtime error", 0) == 0) {
    EXPECT_TRUE(isRuntimeErrorReport(text, c.exitCode)) << text;
  }
  // A stop on the text screen shows its line there too.
  if (c.mode == kText && c.exitCode != 0 && !c.message.empty()) {
    EXPECT_NE(r.finalText.find(c.message.substr(0, c.message.find('\n'))), std::string::npos) << r.finalText;
  }
  for (const char* mark : kStopMarks) {
    if (c.message.find(mark) == std::string::npos) {
      EXPECT_EQ(text.find(mark), std::string::npos) << "unexpected stop: " << mark << "\n" << text;
    }
  }
  if (const auto& [before, after] = c.midnightBetween; !before.empty()) {
    const double midnight = 86400000.0 - 1000.0 * (std::stoi(time.substr(0, 2)) * 3600 +
                                                   std::stoi(time.substr(3, 2)) * 60 + std::stod(time.substr(6)));
    EXPECT_LT(r.firstOpen(before), midnight) << time;
    EXPECT_GT(after.empty() ? r.endTime() : r.firstOpen(after), midnight) << time;
  }
  if (!c.wentOnTo.empty() && !c.broken.empty()) {
    const double broken = r.firstOpen(c.broken.front().file);
    EXPECT_GE(broken, 0) << c.broken.front().file << " was never opened";
    EXPECT_GT(r.lastOpen(c.wentOnTo), broken) << "the run did not go on to " << c.wentOnTo;
  }
}

// The rows about the ending reach it by the planned walk, whose planner
// models the hero's shot a second time: a change to play fails here, with
// where the walk stopped, and in the play tests, while those rows skip.
TEST(FaultTableWalk, ReachesTheEndingOfTheIntactGame) {
  if (!haveAssets()) GTEST_SKIP() << "no generated asset set";
  const winning::Walk walk = winningWalk();
  EXPECT_FALSE(walk.script.empty()) << "the planned winning walk no longer reaches the ending: " << walk.failure
                                    << ".\nPlay has changed (the shot, the enemies or the rooms); the play tests "
                                       "say where. The fault-table rows about the closing animation skip until "
                                       "the walk wins again.";
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultTable, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FaultTable);

}  // namespace
}  // namespace robust
