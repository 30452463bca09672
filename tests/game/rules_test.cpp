// SPDX-License-Identifier: GPL-2.0-or-later
// Room rules called directly on the virtual PC: hero keys, patrol, contact, the shot, the status lines and the frame order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/game.h"
#include "game_run.h"
#include "platform/pc.h"
#include "screen/screen.h"

namespace {

using namespace game;
using gamerun::Event;
using gamerun::Result;

// A fresh game in room n: new-game values, the room's values and its enemies placed.
void enterRoom(int16_t n) {
  // The order matters: new-game values come first, then the room's, then the hero and shot fields
  // over both. A test makes its own changes after this call, because a second call starts afresh,
  // with health back at 140.
  newGameValues();
  setRoomValues(n);
  startEnemies();
  HeroY = HeroTopY;
  HeroFrame = 1;
  HeroBeaten = 0;
  HeroMoved = 0;
  RoomOutcome = kRoomRunning;
  ShotReady = 1;
  ShotInFlight = 0;
  // Each flight step sounds 10 Hz above the last, so from 750 the first step is heard at 760.
  ShotTone = 750;
}

// Keeps the pitches in the order they sounded, so one comparison checks both their number and
// their sequence; a silent run gives an empty list.
std::vector<int> toneHz(const Result& r) {
  std::vector<int> hz;
  for (const Event* e : r.events("tone")) hz.push_back(e->number("hz"));
  return hz;
}

// Where enemy k of a room stands after update u: a triangle wave between one
// pixel beyond each turning point, worked out from the patrol's description.
int16_t expectedPatrolX(int k, int16_t right, int16_t left, int u) {
  // One pass covers length positions and a full cycle two passes. Updates count from 1, so u - 1
  // is the place in the cycle.
  const int length = right - left + 1;
  const int p = (u - 1) % (2 * length);
  // Enemy 1 sets out leftwards from the right turning point, enemy 2 rightwards from the left one.
  // With left 70 and right 72, length is 3 and enemy 1 stands at 71, 70, 69, 71, 72, 73, then at
  // 71 again; enemy 2 runs the same two passes in the other order.
  if (k == 1) return int16_t(p < length ? right - 1 - p : left + 1 + (p - length));
  return int16_t(p < length ? left + 1 + p : right - 1 - (p - length));
}

TEST(HeroControl, KeysMoveTurnAnimateAndLeaveRooms) {
  struct Case {
    const char* what;
    // first and last bound the hero's current run of animation frames, 1 to 4 to the right and 5
    // to 8 to the left; last is 0 while no run has been started.
    int16_t room, x, first, last;
    uint8_t frame, key;
    int16_t wantX, wantOutcome, wantFirst, wantLast;
    uint8_t wantFrame;
  };
  // The wanted frame includes the advance after the key: turning left from frame 3 jumps to 5 and
  // then shows 6, and frame 4 wraps to 1. With last still 0 there is no jump, so frame 1 simply
  // becomes 2. Leaving a room puts the hero at the far side, x 20 or 300, and leaves the frame
  // alone.
  const Case cases[] = {
      {"right walks and starts the right run", 1, 20, 1, 0, 1, kKeyRight, 30, 0, 1, 4, 2},
      {"right at 320 leaves, nothing else changes", 3, 320, 5, 8, 7, kKeyRight, 20, 1, 5, 8, 7},
      {"right at 310 reaches 320", 2, 310, 1, 4, 4, kKeyRight, 320, 0, 1, 4, 1},
      {"left from the right run jumps to frame 5", 2, 100, 1, 4, 3, kKeyLeft, 90, 0, 5, 8, 6},
      {"first left of a game shows frame 2", 1, 100, 1, 0, 1, kKeyLeft, 90, 0, 5, 8, 2},
      {"left at room 1's wall turns and animates", 1, 20, 1, 4, 2, kKeyLeft, 20, 0, 5, 8, 6},
      {"left at 20 leaves the other rooms", 4, 20, 1, 4, 2, kKeyLeft, 300, -1, 1, 4, 2},
      {"up animates within the run", 5, 50, 5, 8, 8, kKeyUp, 50, 0, 5, 8, 5},
      {"down animates within the run", 6, 50, 1, 4, 2, kKeyDown, 50, 0, 1, 4, 3},
      {"a lower-case letter does nothing", 1, 50, 1, 4, 3, uint8_t('m'), 50, 0, 1, 4, 3},
  };
  headless::runInProcess(
      [&] {
        for (const Case& c : cases) {
          // This must precede the case's values, since it sets HeroFrame back to 1 and clears the
          // outcome that an earlier case may have left.
          enterRoom(c.room);
          HeroX = c.x;
          HeroFrameFirst = c.first;
          HeroFrameLast = c.last;
          HeroFrame = c.frame;
          LastKey = c.key;
          applyKey();
          advanceHeroFrame();
          EXPECT_EQ(HeroX, c.wantX) << c.what;
          EXPECT_EQ(RoomOutcome, c.wantOutcome) << c.what;
          EXPECT_EQ(HeroFrameFirst, c.wantFirst) << c.what;
          EXPECT_EQ(HeroFrameLast, c.wantLast) << c.what;
          EXPECT_EQ(HeroFrame, c.wantFrame) << c.what;
          EXPECT_EQ(HeroY, HeroTopY) << c.what << ": the hero stays on the room's line";
        }
      },
      gamerun::asGame());
}

TEST(EnemyPatrol, TrianglesBetweenTheTurningPointsWithFramesEveryFourthUpdate) {
  headless::runInProcess(
      [] {
        for (int16_t room = 1; room <= kRooms; ++room) {
          enterRoom(room);
          // The parameters' arrays count the two enemies from 0, while Enemies counts them from 1,
          // hence the k - 1 below.
          const EnemyParams& p = RoomCatalogue[room].Params;
          for (int u = 1; u <= 1000; ++u) {
            for (int k = 1; k <= 2; ++k) {
              patrolEnemy(k);
              ASSERT_EQ(Enemies[k].X, expectedPatrolX(k, p.PatrolRight[k - 1], p.PatrolLeft[k - 1], u))
                  << "room " << room << " enemy " << k << " update " << u;
              // The frame number is also the vertical offset, so an enemy sinks one pixel with
              // each frame of its walk.
              ASSERT_EQ(Enemies[k].Y, Enemies[k].BaseY + Enemies[k].Frame);
              ASSERT_GE(Enemies[k].Frame, 1);
              ASSERT_LE(Enemies[k].Frame, Enemies[k].WalkLeftLast);
            }
            // The first frame advance comes with the third update, then every fourth.
            if (u <= 2) {
              // Updates 1 and 2 leave the starting frame standing.
              ASSERT_EQ(Enemies[2].Frame, 1);
            } else if (u == 3) {
              ASSERT_EQ(Enemies[2].Frame, 2);
            }
          }
        }
      },
      gamerun::asGame());
}

TEST(EnemyContact, AStandingHeroLosesDamageEachFrameAnEnemyIsNear) {
  struct Case {
    int16_t room;
    bool sound;
  };
  for (const Case c : {Case{1, true}, Case{7, true}, Case{4, false}}) {
    int touched = 0;
    int16_t lost = 0;
    const Result r = headless::runInProcess(
        [&] {
          enterRoom(c.room);
          SoundEnabled = c.sound ? 1 : 0;
          // testContact(2) is still called in the loop, so any loss beyond enemy 1's share would
          // show that a fallen enemy had touched the hero.
          Enemies[2].Alive = 0;  // a fallen enemy walks on and touches nobody
          HeroX = 150;
          // Far more health than 38 contacts can cost, so the hero is never beaten and the room's
          // outcome keeps running.
          HeroHealth = 10000;
          const EnemyParams& p = RoomCatalogue[c.room].Params;
          // One full patrol cycle: enemy 1 passes the hero once in each direction and ends where
          // it began.
          for (int u = 1; u <= 2 * (p.PatrolRight[0] - p.PatrolLeft[0] + 1); ++u) {
            patrolEnemy(1);
            patrolEnemy(2);
            // Counted from the positions alone, independently of testContact, so that the health
            // lost can be checked against it.
            touched += std::abs(Enemies[1].X - HeroX) < 10;
            testContact(1);
            testContact(2);
          }
          lost = int16_t(10000 - HeroHealth);
          EXPECT_EQ(RoomOutcome, kRoomRunning);
        },
        gamerun::asGame());
    // Near means less than 10 pixels apart, so with the hero at 150 an enemy touches him from 141
    // to 159, which is 19 positions in each pass.
    EXPECT_EQ(touched, 2 * 19) << "room " << c.room << ": two passes of 19 frames";
    EXPECT_EQ(lost, 2 * 19 * RoomCatalogue[c.room].ContactDamage) << "room " << c.room;
    const std::vector<int> tones = toneHz(r);
    // A list of 38 tones of 500 Hz, or an empty one when sound is off.
    EXPECT_EQ(tones, std::vector<int>(c.sound ? 38 : 0, 500)) << "room " << c.room;
    // Each blip lasts 3 ms; the silence and the wait come also without sound.
    const auto silences = r.events("silence");
    EXPECT_EQ(silences.size(), 38u);
    for (size_t i = 0; i < r.events("tone").size() && i < silences.size(); ++i)
      EXPECT_NEAR(silences[i]->t - r.events("tone")[i]->t, 3.0, 0.01);
  }
}

// Contact in room 2 costs 3. One enemy takes health from 4 to 1 and the room runs on; from 2, the
// first enemy takes it to -1, which beats the hero, and the second still takes it to -4.
TEST(EnemyContact, BothEnemiesNearCostTwiceAndABeatenHeroIsStillTested) {
  headless::runInProcess(
      [] {
        enterRoom(2);
        HeroX = 100;
        // Both enemies stand 9 pixels away, one on each side, the farthest distance that still
        // counts as contact.
        Enemies[1].X = 91;
        Enemies[2].X = 109;
        HeroHealth = 4;
        testContact(1);
        EXPECT_EQ(HeroHealth, 1);
        EXPECT_EQ(RoomOutcome, kRoomRunning);
        HeroHealth = 2;
        testContact(1);
        testContact(2);
        EXPECT_EQ(HeroHealth, -4);
        EXPECT_EQ(HeroBeaten, 1);
        EXPECT_EQ(RoomOutcome, kHeroBeatenOutcome);
      },
      gamerun::asGame());
}

// Contact and the shot's own hit measure their distances in 16 bits, as the machine did.
TEST(Distances, DifferencesWrapInSixteenBits) {
  struct Case {
    const char* what;
    int16_t heroX, otherX;
    bool near;
  };
  // One expectation serves both rules, contact within 10 pixels and the shot within 50. A distance
  // of 6 satisfies both, and 50 is the first that fails even the wider one. -32768 has no positive
  // counterpart in 16 bits, so it stays below either limit and counts as near.
  const Case cases[] = {
      {"65530 apart wraps to -6", -32763, 32767, true},
      {"-32768 apart stays negative", 0, -32768, true},
      {"65486 apart wraps to -50", -32719, 32767, false},
  };
  headless::runInProcess(
      [&] {
        for (const Case& c : cases) {
          enterRoom(1);
          Enemies[2].Alive = 0;
          HeroX = c.heroX;
          Enemies[1].X = c.otherX;
          testContact(1);
          EXPECT_EQ(HeroHealth, c.near ? 140 - 2 : 140) << c.what << ": contact";

          enterRoom(1);
          // With both enemies fallen, any health lost here can come only from the hero's own shot.
          Enemies[1].Alive = Enemies[2].Alive = 0;
          HeroX = c.heroX;
          // The shot is put straight into its landing state, so landShot acts at once without any
          // flight steps.
          ShotInFlight = 1;
          ShotFrame = 9;
          ShotX = c.otherX;
          ShotY = HeroY;
          landShot();
          EXPECT_EQ(HeroHealth, c.near ? 140 - 10 : 140) << c.what << ": own hit";
        }
      },
      gamerun::asGame());
}

// A throw and its 64 frames of flight with both enemies out of reach.
struct Flight {
  std::vector<int16_t> frames;  // ShotFrame at the end of each frame's steps
  int16_t landY = 0;
  // Stays 0 if the shot has not landed within 80 frames. A throw that never started would give 1,
  // since nothing is in flight at the first check.
  int landingFrame = 0;
};
Flight throwAndFly(int16_t reach) {
  Flight f;
  ShotReach = reach;
  LastKey = kKeyInsert;
  applyKey();
  for (int frame = 1; frame <= 80 && f.landingFrame == 0; ++frame) {
    // Two steps a frame, so the 128 steps of a flight take 64 frames.
    for (int k = 1; k <= 2; ++k)
      if (ShotInFlight == 1) stepShot();
    // Frame and height are read before landShot, so they are the values the steps left, whatever
    // landing does to them.
    f.frames.push_back(ShotFrame);
    f.landY = ShotY;
    landShot();
    if (ShotInFlight == 0) f.landingFrame = frame;
  }
  return f;
}

// The reach decides where the shot comes down: 50 lands it 27 pixels below the hero's line, within
// the 50 that hit, and 90 lands it 53 above, just out of range.
TEST(Shot, FlightRisesFallsLandsAndHitsTheHeroWhoStays) {
  struct Case {
    int16_t reach;
    int16_t landBelow;
    int16_t healthLost;
  };
  for (const Case c : {Case{50, 27, 10}, Case{90, -53, 0}}) {
    Flight f;
    const Result r = headless::runInProcess(
        [&] {
          enterRoom(1);
          SoundEnabled = 1;
          Enemies[1].Alive = Enemies[2].Alive = 0;
          HeroX = 100;
          f = throwAndFly(c.reach);
          EXPECT_EQ(HeroHealth, 140 - c.healthLost) << "reach " << c.reach;
          EXPECT_EQ(ShotReady, 1);
          EXPECT_EQ(ShotTone, 750);
        },
        gamerun::asGame());
    EXPECT_EQ(f.landingFrame, 64);
    EXPECT_EQ(f.landY, HeroTopY + c.landBelow);
    // Stops the test before the indexing below could run past a flight that was too short.
    ASSERT_GE(f.frames.size(), 4u);
    EXPECT_EQ(f.frames[0], 0);
    EXPECT_EQ(f.frames[2], 0);
    EXPECT_EQ(f.frames[3], 1) << "shown from the fourth frame after the throw";
    // The throw sounds 150 Hz, then each of the 128 steps sounds once, from 760 to 2030 Hz. The
    // same list holds for both reaches, so hitting oneself adds no tone.
    std::vector<int> expected{150};
    for (int hz = 760; hz <= 2030; hz += 10) expected.push_back(hz);
    EXPECT_EQ(toneHz(r), expected);
  }
}

TEST(Shot, LandingHitsNearPresentEnemiesAndCountsTheFallen) {
  struct Case {
    const char* what;
    // The shot lands at x 100. A hero at 100 is hit and shields the enemies; at 150 he is exactly
    // 50 away, just out of range.
    int16_t heroX;     // where the hero stands at the landing
    int16_t dx1, dx2;  // enemies' x relative to the landing point
    uint8_t alive1, alive2;
    int16_t hp1, hp2;
    int16_t enemiesLeft;
    int16_t wantHp1, wantHp2, wantHealth, wantLeft, wantOutcome;
    int16_t wantEntry1, wantEntry2;
    int wantBlips;
  };
  // A fall clears the first entry still set in the room's table, not the entry of the enemy that
  // fell. So enemy 2 falling alone clears entry 1, and two falls at one landing clear both. When
  // the count of enemies left reaches 0, the outcome becomes 4.
  const Case cases[] = {
      {"hero stays: own hit spares the enemies", 100, 0, 0, 1, 1, 3, 3, 14, 3, 3, 130, 14, 0, 1, 1, 0},
      {"49 pixels hits, 50 does not", 150, 49, -50, 1, 1, 3, 3, 14, 2, 3, 140, 14, 0, 1, 1, 1},
      {"one landing hits both", 150, 10, -10, 1, 1, 3, 3, 14, 2, 2, 140, 14, 0, 1, 1, 2},
      {"a fallen enemy is not hit", 150, 0, 0, 0, 1, 3, 3, 14, 3, 2, 140, 14, 0, 0, 1, 1},
      {"enemy 2 falls first: enemy 1's entry clears", 150, 80, 0, 1, 1, 3, 1, 14, 3, 0, 140, 13, 0, 0, 1, 1},
      {"both fall together", 150, 0, 0, 1, 1, 1, 1, 14, 0, 0, 140, 12, 0, 0, 0, 2},
      {"the last enemy of the game", 150, 0, 80, 1, 0, 1, 3, 1, 0, 3, 140, 0, 4, 0, 1, 1},
  };
  for (const Case& c : cases) {
    const Result r = headless::runInProcess(
        [&] {
          enterRoom(3);
          SoundEnabled = 1;
          // The throw is made from x 100, which fixes where the shot lands; the hero is moved to
          // the case's place only afterwards.
          HeroX = 100;
          EnemiesLeft = c.enemiesLeft;
          LastKey = kKeyInsert;
          applyKey();
          ShotStep = 126;  // two steps before the end of the flight
          ShotY = int16_t(HeroY + 26);
          ShotRising = 0;
          HeroX = c.heroX;
          Enemies[1].Alive = c.alive1;
          Enemies[2].Alive = c.alive2;
          Enemies[1].HitPoints = c.hp1;
          Enemies[2].HitPoints = c.hp2;
          Enemies[1].X = int16_t(100 + c.dx1);
          Enemies[2].X = int16_t(100 + c.dx2);
          // The two steps bring the shot down to HeroY + 27, so the enemies stand 49 below it, the
          // farthest height that is still hit.
          Enemies[1].Y = Enemies[2].Y = int16_t(HeroY + 27 + 49);
          // The table has to agree with an enemy 1 that fell earlier, or the next fall would clear
          // the wrong entry.
          if (c.alive1 == 0) RoomEnemyAlive[1][3] = 0;
          stepShot();
          stepShot();
          landShot();
          EXPECT_EQ(ShotInFlight, 0) << c.what;
          EXPECT_EQ(Enemies[1].HitPoints, c.wantHp1) << c.what;
          EXPECT_EQ(Enemies[2].HitPoints, c.wantHp2) << c.what;
          EXPECT_EQ(HeroHealth, c.wantHealth) << c.what;
          EXPECT_EQ(EnemiesLeft, c.wantLeft) << c.what;
          EXPECT_EQ(RoomOutcome, c.wantOutcome) << c.what;
          EXPECT_EQ(RoomEnemyAlive[1][3], c.wantEntry1) << c.what;
          EXPECT_EQ(RoomEnemyAlive[2][3], c.wantEntry2) << c.what;
        },
        gamerun::asGame());
    // Only 400 Hz tones count, one for each enemy hit; the throw and the flight steps sound at
    // other pitches.
    int blips = 0;
    for (int hz : toneHz(r)) blips += hz == 400;
    EXPECT_EQ(blips, c.wantBlips) << c.what;
  }
}

TEST(Shot, ASurvivorComesBackAsEnemyTwoWithFullHitPoints) {
  headless::runInProcess(
      [] {
        // enterRoom would not do here: the table must be changed between the new-game values and
        // the room's values, which are read from it.
        newGameValues();
        RoomEnemyAlive[1][5] = 0;  // one of room 5's enemies has fallen, whichever it was
        setRoomValues(5);
        EXPECT_EQ(Enemies[1].Alive, 0);
        EXPECT_EQ(Enemies[2].Alive, 1);
        EXPECT_EQ(Enemies[2].HitPoints, 3);
        EXPECT_EQ(Enemies[2].PatrolLeft, 70);
      },
      gamerun::asGame());
}

TEST(Status, LinesShowHealthAndEnemiesLeft) {
  // An end that no real line can have; 0 is a valid end, so it cannot mark a row without a line.
  constexpr int kNoLine = -1000;
  struct Case {
    int16_t health;
    int enemies;
    int healthEnd;
    int enemiesEnd;
    int16_t healthAfter;
  };
  // A line from x 5 to its end, both included, drawn either way.
  const Case cases[] = {{140, 14, 70, 70, 140}, {139, 13, 70, 65, 139}, {10, 1, 5, 5, 10}, {9, 0, 5, 0, 9},
                        {1, 2, 1, 10, 1},       {0, 7, 0, 35, 0},       {-7, 14, 0, 70, 0}};
  for (const Case& c : cases) {
    headless::runInProcess(
        [&] {
          screen::initBlocks();
          uint8_t* screenPixels = platform::graphicsWindow();
          // Fills the top ten rows with a colour the status does not use, so pixels that must stay
          // untouched can be told from the cleared box.
          std::fill(screenPixels, screenPixels + 320 * 10, uint8_t(9));
          newGameValues();
          int left = c.enemies;
          // Marks just as many entries as the case has enemies, room by room. EnemiesLeft is not
          // set to match, so the line has to follow this table.
          for (int n = 1; n <= kRooms; ++n)
            for (int k = 1; k <= 2; ++k) RoomEnemyAlive[k][n] = left-- > 0 ? 1 : 0;
          HeroHealth = c.health;
          drawStatus();
          EXPECT_EQ(HeroHealth, c.healthAfter) << "health " << c.health;
          auto expectRow = [&](int row, int end, uint8_t colour) {
            for (int x = 0; x < 80; ++x) {
              // Built up in layers: the background, then the cleared box at x 4 to 71 in rows 2 to
              // 5, then the line. A line ending below 4 sticks out of the box on the left, so it
              // is laid over last.
              uint8_t want = 9;
              if (x >= 4 && x < 72 && row >= 2 && row < 6) want = 0;
              if (end != kNoLine && x >= std::min(5, end) && x <= std::max(5, end)) want = colour;
              EXPECT_EQ(screenPixels[row * 320 + x], want) << "health " << c.health << " row " << row << " x " << x;
            }
          };
          expectRow(1, kNoLine, 0);
          expectRow(2, kNoLine, 0);
          expectRow(3, c.healthEnd, 95);
          expectRow(4, c.enemiesEnd, 75);
          expectRow(5, kNoLine, 0);
          expectRow(6, kNoLine, 0);
        },
        gamerun::asGame());
  }
}

// One frame of a bare room (no sprites drawn): the same-frame outcomes.
TEST(FrameLoop, TheLastOutcomeSetInAFrameWins) {
  struct Case {
    const char* what;
    const char* keys;
    int16_t health;
    bool landing, contact;
    int16_t wantOutcome, wantLeft;
    bool statusDrawn;
  };
  // Outcome 1 is the exit, 3 the beaten hero and 4 the last enemy's fall. In the third case the
  // exit hides the beating, but the missing status still shows that the contact happened.
  const Case cases[] = {
      {"the last fall and an exit in one frame: the exit wins", "0 right\n", 140, true, false, 1, 0, true},
      {"the last fall alone", "", 140, true, false, 4, 0, true},
      {"beaten by contact and exiting in one frame", "0 right\n", 2, false, true, 1, 1, false},
      {"beaten by contact alone", "", 2, false, true, 3, 1, false},
  };
  for (const Case& c : cases) {
    headless::runInProcess(
        [&] {
          platform::text::delay(20);  // the scripted key is in the buffer
          screen::openGraphics();
          screen::initBlocks();
          screen::newBlock(FrameBlock, 320, 200);
          screen::newBlock(BackgroundBlock, 320, 200);
          enterRoom(1);
          EnemiesLeft = 1;
          HeroHealth = c.health;
          HeroX = 320;
          Enemies[2].Alive = 0;
          Enemies[1].HitPoints = 1;
          // One pixel away touches the hero; 20 pixels is out of contact range.
          Enemies[1].X = c.contact ? int16_t(HeroX - 1) : int16_t(HeroX - 20);
          Enemies[1].PatrolRight = 400;  // keep it walking where it was put
          Enemies[1].Direction = 1;
          if (c.landing) {
            LastKey = kKeyInsert;
            throwShot();
            // Two steps short of the end, so this one frame, with its two steps, lands the shot.
            ShotStep = 126;
            ShotRising = 0;
            ShotY = int16_t(HeroY + 26);
            ShotX = 200;  // thrown from where the hero no longer stands
            // The enemy is 5 pixels from the shot and, with BaseY on the hero's line, close enough
            // in height to be hit, while the hero at 320 is out of range.
            Enemies[1].X = 195;
            Enemies[1].BaseY = int16_t(HeroY);
          }
          runFrame();
          EXPECT_EQ(RoomOutcome, c.wantOutcome) << c.what;
          EXPECT_EQ(EnemiesLeft, c.wantLeft) << c.what;
          const uint8_t* shown = platform::graphicsWindow();
          // This pixel is the fixed start of the health line, so its colour tells whether the
          // status was drawn.
          EXPECT_EQ(shown[3 * 320 + 5] == 95, c.statusDrawn) << c.what;
        },
        gamerun::asGame(c.keys));
  }
}

// The walk's decisions after each room, in the order they are taken.
TEST(Walk, DecidesBetweenTheNextRoomThePromptAndTheEnding) {
  struct Case {
    const char* what;
    bool vga;
    int16_t enemiesLeft, outcomeBefore;
    bool wantEnding;
    size_t wantRooms;  // backgrounds opened
  };
  const Case cases[] = {
      {"without a display every room passes, then the prompt", false, 14, 0, false, 0},
      {"without a display and no enemy left: the ending after room 1", false, 0, 0, true, 0},
      {"an outcome 3 left over leads to the prompt after room 1", false, 14, 3, false, 0},
      {"no enemy left: the ending follows room 1 however it ended", true, 0, 0, true, 1},
  };
  std::string rights;
  // At 10 pixels a press, a hero at x 20 reaches 320 with 30 presses and leaves the room with the
  // 31st.
  for (int i = 0; i < 31; ++i) rights += std::to_string(100 + 15 * i) + " right\n";
  for (const Case& c : cases) {
    // Only the case with a display needs the picture files; the others run without the assets.
    if (c.vga && !gamerun::haveAssets()) continue;
    bool ending = false;
    const Result r = headless::runInProcess(
        [&] {
          newGameValues();
          EnemiesLeft = c.enemiesLeft;
          // Clears the table too, so that it agrees with a count of no enemies left.
          if (c.enemiesLeft == 0)
            for (int n = 1; n <= kRooms; ++n) RoomEnemyAlive[1][n] = RoomEnemyAlive[2][n] = 0;
          RoomOutcome = c.outcomeBefore;
          ending = walk();
        },
        gamerun::asGame(c.vga ? rights : "", {{"BORVIK_VGA", c.vga ? "1" : "0"}, {"BORVIK_TIMEOUT_MS", "5000"}}));
    EXPECT_EQ(ending, c.wantEnding) << c.what;
    size_t backgrounds = 0;
    for (const std::string& name : r.opened()) backgrounds += name == "kel13.kel";
    EXPECT_EQ(backgrounds, 2 * c.wantRooms) << c.what << ": picture and palette";
    EXPECT_EQ(r.exitCode, 0) << c.what;
  }
}

}  // namespace
