// SPDX-License-Identifier: GPL-2.0-or-later
// The window host's state and the calls between its parts (input, present, audio, pacing): SDL's types stay inside hosts/window.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "hosts/common/fast_forward.h"
#include "hosts/common/held_keys.h"
#include "hosts/common/messages.h"
#include "hosts/common/pacing.h"
#include "hosts/common/speaker_feed.h"
#include "platform/host.h"

namespace hosts::window {

using platform::host::PhysicalKey;
namespace keys = platform::host::keys;

// How the picture fills the window: the largest 4:3 rectangle with the
// straddled pixels blended, or the largest whole multiple of the picture
// (square pixels, so 320 x 200 shows at 16:10).
enum class Scaling { kSharp, kInteger };

// Where an output column (or row) of the window takes its colour: the source
// pixel, blended with the next one by weight/256 where it straddles the two.
struct Tap {
  int source = 0;
  uint32_t weight = 0;
};

// A stretch of columns [first, end); empty when end <= first.
struct Columns {
  int first = 0, end = 0;
};

// What a text screen in the window was drawn from.
struct TextShown {
  std::array<uint8_t, platform::kTextColumns * platform::kTextRows * 2> cells{};
  bool blinkOn = false;
  int cursorColumn = -1, cursorRow = -1;  // the column -1 when the cursor is hidden
};

// A game controller's button held down, and the machine's key it holds.
struct PadButton {
  SDL_JoystickID pad;
  uint8_t button;
  PhysicalKey key;
};

struct State {
  SDL_Window* window = nullptr;
  Scaling scaling = Scaling::kSharp;
  bool pauseOnFocusLoss = true;
  bool focused = true;         // the window has the keyboard's focus (as far as it was told)
  bool paused = false;         // the pause key stopped virtual time
  bool closed = false;         // the player closed the window or pressed the quit key
  bool quitKey = false;        // it was the quit key
  bool outputsFailed = false;  // the recording could not be written whole
  bool muted = false;
  int volume = 50;                            // 0 to 100
  int windowedWidth = 0, windowedHeight = 0;  // the window's size when last not in fullscreen

  // What the window shows: for mode 13h its bytes and DAC; for the text
  // screen what its picture is drawn from. `colours` are the shown picture's
  // colour indices' colours.
  std::vector<uint8_t> shown;
  std::array<uint8_t, platform::kDacBytes> shownDac{};
  bool graphicsShown = false;
  TextShown textShown;
  std::array<uint32_t, platform::kDacEntries> colours{};
  std::vector<uint8_t> textLines;  // two text lines rendered, one for each widened row
  int pictureWidth = 0, pictureHeight = 0;
  // The window's surface and the picture's place in it; layoutStale when
  // the window's size changed, so the next present lays it out again.
  int surfaceWidth = 0, surfaceHeight = 0;
  bool layoutStale = true;
  SDL_Rect box{};
  std::vector<Tap> columnTaps, rowTaps;      // box.w and box.h entries
  int columnFactor = 0;                      // box.w / the picture's width when that is whole, else 0
  std::vector<int> firstOutput, lastOutput;  // per picture column: the first and last box columns drawn from it
  std::vector<uint32_t> wideRows;            // two picture rows widened to box.w, an even and an odd one
  int wideRowOf[2] = {-1, -1};               // the picture rows they hold in the present under way
  Columns wideColumns[2];                    // and the box columns they hold
  std::vector<uint32_t> convertedRow;        // one output row, for surfaces not in XRGB
  std::vector<Columns> changed;              // per picture row, its columns changed in the present under way
  std::vector<SDL_Rect> updates;

  // What was last presented; a refresh presents only when this changes.
  uint64_t presentedKey = 0;
  bool presentedOnce = false;
  bool needPresent = true;  // the window was exposed or resized: show it whole again

  SDL_AudioDeviceID audio = 0;
  SpeakerFeed speaker;
  std::vector<int16_t> louder;  // the speaker's samples at a volume other than the synthesis's own

  Pacer pacer;  // virtual time in step with the wall clock (its clock runs faster while fast-forward is held)

  // Fast-forward (pacing.cpp): while its key is held the pacer's clock runs
  // kFastForwardRate times as fast as the wall clock, from where it stood.
  FastForward fast;

  std::string program;            // the running program's name, for its state file
  int64_t lastRewindNs = 0;       // when the rewind key last went back (held, it goes on)
  int64_t lastCatchUpLookNs = 0;  // when a replay at full speed last looked at the window's events

  Messages messages;       // over the picture, never in it (messages.cpp)
  int messageOpacity = 0;  // of the message the window shows now (0: none)
  SDL_Rect messageBox{};   // where it is drawn

  HeldKeys keysDown;                  // as the machine was told
  std::vector<PadButton> padButtons;  // held on game controllers
};
extern State gSdl;

// --- Input (input.cpp) ----------------------------------------------------------------
// Handles one host event; returns true when it was a key for the machine.
bool handleEvent(const SDL_Event& e);
// Handles every waiting event; returns true when a key for the machine arrived.
bool pollEvents();

// --- Present (present.cpp) --------------------------------------------------------------
// Shows the display when it changed since it was last shown (or the window needs it whole).
void presentIfChanged();
// Fullscreen on or off; the mouse pointer shows only in a window.
void setFullscreen(bool full);
void toggleFullscreen();
// The screenshot key: the display at its native size as a PNG (desktop::saveScreenshot).
void writeScreenshot();
bool isFullscreen();
// The title for the pause and mute in force.
void showTitle();

// --- Messages (messages.cpp) --------------------------------------------------------------
// Says what an action did: over the picture for two seconds, and on standard error.
void showMessage(const std::string& text);
// Before a present: the picture is shown whole again where the message's look changed.
void checkMessage();
// After a present has drawn the picture: the message over it, and its rectangle sent.
void drawMessage(SDL_Surface* surface, bool direct);
// A present under way recomposes the picture under the message drawn last,
// so that the message is drawn again over a fresh picture, not over itself.
void markUnderMessage();
// How long the host may sleep before the message's look changes; -1: as long as it likes.
int msUntilMessageChanges();

// --- Audio (audio.cpp) ---------------------------------------------------------------------
// Opens the sound device when there is one (sound is welcome, not required).
void openAudio();
void feedAudio(uint64_t untilClock);
// Silent and emptied while the window has lost the focus, playing again after.
void muteAudio(bool muted);
// The program ended: the queue is played out and the device closed.
void closeAudio();

// --- Going back (input.cpp) --------------------------------------------------------------------
// The rewind key: five seconds of virtual time back; the save and load keys: the state file.
[[noreturn]] void rewind();
void saveState();
void loadState();

// --- Pacing (pacing.cpp) ---------------------------------------------------------------------
uint64_t advance(uint64_t untilClock);
// Fast-forward held (on) or let go (off): virtual time runs up to 8 times as
// fast as the wall clock with the speaker silent, then on at the normal pace.
// The machine sees no key of it, so the run's timeline is the same.
void setFastForward(bool on);
// The speaker's samples to the device up to a clock; skipped while fast-forward is held.
void feedSound(uint64_t untilClock);
// Whether virtual time stands still: paused, or the window has lost the
// keyboard's focus (when the setting says so).
bool stopped();

}  // namespace hosts::window
