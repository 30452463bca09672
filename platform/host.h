// SPDX-License-Identifier: GPL-2.0-or-later
// The seam between the machine and its hosts (hosts/: a window, a page, or none at all): what a host sees of the machine, how it feeds input in, what it implements.
//
// Hosts only look at the model: they present its display, play its speaker,
// deliver key presses and keep the run's outputs. They never change how the
// machine behaves.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/machine.h"

namespace platform {

// --- What the trace records -----------------------------------------------------------
namespace trace {
// A program's run began (at clock 0, again after a rewind): its name and its arguments.
struct Start {
  std::string_view program;
  std::span<const std::string_view> args;
};
// The run ended with this exit code.
struct Exit {
  int code;
};
// A key entered the BIOS buffer: its scan code and character.
struct Key {
  uint8_t scan, character;
};
// A DOS file open: the name as the program asked (in UTF-8), and whether it opened.
struct Open {
  std::string_view name;
  bool ok;
};
// One write of the text service, in UTF-8, at the row and column (from 1) where
// it began, with the attribute it was written with.
struct Text {
  int row, column;
  uint8_t attribute;
  std::string_view utf8;
};
// The speaker sounds a tone, or falls silent.
struct Tone {
  unsigned hz;
};
struct Silence {};
// The display mode was set: 3 or 19 (13h).
struct Mode {
  uint8_t mode;
};
// The picture a refresh showed, when it differs from the last frame traced:
// n counts the frames from 1, hash covers the mode, visible memory and DAC.
struct Frame {
  uint32_t n;
  uint64_t hash;
};
// The run reached its time-out.
struct Timeout {};
struct Event {
  uint64_t clock;  // when: timer-chip input clocks since the program started
  std::variant<Start, Exit, Key, Open, Text, Tone, Silence, Mode, Frame, Timeout> what;
};
}  // namespace trace

namespace host {

// --- The machine as the hosts see it ----------------------------------------------

inline constexpr uint64_t kNever = ~uint64_t(0);

// Virtual time: timer-chip input clocks since program start.
uint64_t now();
// First clock at or after a virtual millisecond.
uint64_t clocksAtMs(uint64_t ms);
// 3 (80 x 25 text) or 0x13 (320 x 200 x 256).
uint8_t videoMode();
// The 64,000 visible bytes of mode 13h (the start of the graphics window).
const uint8_t* graphicsPixels();
// The text screen: 80 x 25 cells of a CP866 character and an attribute.
const uint8_t* textCells();
int cursorColumn();  // 0-based
int cursorRow();
// The DAC: 256 entries of red, green, blue, 6-bit each.
const uint8_t* dac();
// Blink phases of the text screen at the current virtual time.
bool textBlinkOn();
bool cursorBlinkOn();
// Hash of mode, visible memory and DAC: equal hashes mean the same picture.
uint64_t displayHash();
// The program is waiting in the BIOS for a key (interrupt 16h, read), as a
// greeting, a menu or a question does; false while it only looks for keys.
bool waitingForKey();
// While the program waits so for a key in mode 13h with the speaker silent:
// the clock of the next key event the machine holds (an input script's key,
// a held key's repeat; UINT64_MAX when none), before which nothing it shows or
// sounds can change unless a host's key comes. Otherwise now(): a window host
// may then let virtual time run ahead of the wall clock up to it and sleep
// the longer for that. (A text screen blinks by itself, so it is never quiet.)
uint64_t quietUntil();
// The clock of the next vertical refresh after now, when a window host presents.
uint64_t nextRefreshClock();

// Speaker history: each change of the tone, hz 0 when silent. Only the last
// minute or so of virtual time is kept; toneChangesDropped() counts the changes
// before the first kept one.
struct ToneChange {
  uint64_t clock;
  double hz;
};
const std::vector<ToneChange>& toneChanges();
size_t toneChangesDropped();

// Band-limited square-wave synthesis of the speaker at kAudioSampleRateHz,
// at a moderate volume. Keep one per output stream; render appends the samples
// from the synth's position up to untilClock.
struct SpeakerSynth {
  uint64_t sampleIndex = 0;  // samples rendered so far
  size_t changeIndex = 0;    // first tone change not yet reached, counted from the run's first
  double hz = 0;
  double phase = 0;  // 0..1
};
void renderSpeaker(SpeakerSynth& synth, uint64_t untilClock, std::vector<int16_t>& out);
// The same from a copy of the history: changes, the first of them counted dropped from the run's first.
void renderSpeaker(SpeakerSynth& synth, uint64_t untilClock, const std::vector<ToneChange>& changes, size_t dropped,
                   std::vector<int16_t>& out);

// --- Input from the hosts -----------------------------------------------------------

// Physical keys, named by their scan-code set 1 make code; grey keys are extended (E0h prefix).
struct PhysicalKey {
  uint8_t code = 0;
  bool extended = false;
  bool operator==(const PhysicalKey&) const = default;
};
namespace keys {
inline constexpr PhysicalKey kEsc{0x01}, kBackspace{0x0E}, kTab{0x0F}, kEnter{0x1C}, kLeftCtrl{0x1D}, kLeftShift{0x2A},
    kRightShift{0x36}, kLeftAlt{0x38}, kSpace{0x39}, kCapsLock{0x3A}, kF1{0x3B}, kF10{0x44}, kScrollLock{0x46},
    kUp{0x48, true}, kLeft{0x4B, true}, kRight{0x4D, true}, kDown{0x50, true}, kInsert{0x52, true}, kDelete{0x53, true},
    kHome{0x47, true}, kEnd{0x4F, true}, kPgUp{0x49, true}, kPgDn{0x51, true},
    kBreak{0x46, true};  // Ctrl+Pause sends E0 46
}  // namespace keys

// A key went down or up now (stamped at the current virtual time, rounded up to
// the next whole millisecond, so a recording replays exactly).
void keyEvent(PhysicalKey key, bool down);
// Ctrl+Break (or Ctrl+ScrollLock on keyboards without Break).
void ctrlBreak();
// The window was closed: the program ends at once with exit code 255.
[[noreturn]] void quit();
// Goes back to an earlier moment of the run (clamped to its start): the
// program restarts from its start with its own values and the machine reset,
// the keys it received before that moment are replayed at full speed with
// nothing shown or sounded, and the host joins again there (Host::live). Keys
// after that moment are forgotten, so the recording holds what was finally
// played. Called from the host's advance; does not return.
[[noreturn]] void rewindTo(uint64_t targetClock);
// The last line the text service wrote (empty lines aside), in UTF-8: at the
// end of a run, what the program said as it stopped.
std::string lastTextLine();
// Ends the run at once with this exit code, as quit() does (a host that was
// asked by a signal to end). Called from the host's advance, refresh or catchingUp.
[[noreturn]] void endRun(int exitCode);

// --- Outputs of the hosts ---------------------------------------------------------------

// The trace's events go to sink from now until the run ends; a host's start
// sets it when the run is traced (none by default), through the session, which
// makes each event's line (session/trace_text.h). With onItsOwnThread, the sink
// is called on a thread of the trace's own, which also hashes the frames'
// pictures, so that the program's thread only runs the program: the events are
// the same, in the same order. traceTo(nullptr) waits until every event so far
// is given to the sink. The text an event names lives only during the call.
void traceTo(void (*sink)(const trace::Event& event), bool onItsOwnThread = false);
// Runs job with a copy of the bytes on the trace's thread, after the events
// traced before it; at once when the trace has no thread of its own.
void onTraceThread(void (*job)(const uint8_t* data, size_t bytes), const void* data, size_t bytes);

// --- What a host implements -----------------------------------------------------------
struct Host {
  // Opens the window or the outputs. Returns false (after one line on stderr)
  // when the host cannot start: the program ends with exit code 1.
  bool (*start)(const char* programName);
  // Virtual time is to advance to untilClock. The window hosts sleep until the
  // wall clock catches up, pumping events and presenting frames, and return
  // early (with the virtual time reached) when a key event arrived. Null for
  // a host without a wall clock (headless): virtual time runs as fast as it can,
  // and the time-out (BORVIK_TIMEOUT_MS) ends the run.
  uint64_t (*advance)(uint64_t untilClock);
  // A vertical refresh began: the display may be presented. Optional.
  void (*refresh)(uint64_t clock);
  // The program ended with this exit code (the trace's last line is written).
  void (*finish)(int exitCode);
  // The next moment of virtual time the host wants to see (kNever: none), and
  // the call at that moment, after the refresh due then (the headless host's
  // screenshots). Optional.
  uint64_t (*nextDueClock)() = nullptr;
  void (*due)(uint64_t clock) = nullptr;
  // The program restarts for a rewind (host::rewindTo): what the host keeps
  // of the run so far (trace lines, queued sound) belongs to a run that is gone. Optional.
  void (*restart)() = nullptr;
  // The rewound run reached its moment: the host shows and sounds the machine
  // again from this clock, and paces it from here. Optional.
  void (*live)(uint64_t clock) = nullptr;
  // While a rewound or loaded run replays its keys at full speed, before it
  // joins (live): called at each vertical refresh of the replay, so that the
  // host can look at its own events and end the run at once (quit) when the
  // window is closed or its quit key pressed. Optional.
  void (*catchingUp)(uint64_t clock) = nullptr;
  // After finish: the run's exit code from the program's. A host whose
  // outputs could not be written whole makes a 0 into 1. Optional.
  int (*exitCode)(int programCode) = nullptr;
  // A host with a wall clock whose runs also end at BORVIK_TIMEOUT_MS when it
  // is given, as headless runs do (the page).
  bool timesOutWhenAsked = false;
};

// The hosts a program can run on: BORVIK_HOST=sdl names the window host (the
// window, or the page in the web build), headless the headless one. A program
// that has no window host runs headless whatever the setting says.
struct Hosts {
  const Host* window = nullptr;
  const Host* headless = nullptr;
};

}  // namespace host

// --- Fonts ------------------------------------------------------------------------------
namespace font {

// Bitmap console fonts covering CP866: 16 rows (8 x 16) and 8 rows (8 x 8) of
// one byte each, bit 7 the leftmost pixel.
const uint8_t* glyph8x16(uint8_t cp866);
const uint8_t* glyph8x8(uint8_t cp866);

}  // namespace font

}  // namespace platform
