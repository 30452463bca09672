// SPDX-License-Identifier: GPL-2.0-or-later
// The web host: a page's canvas shows the display, Web Audio plays the speaker and the page's keys come in, in step with the wall clock.
//
// Models nothing of the machine itself; it looks at the model through host.h:
//   display   render::displayRgba into the canvas's ImageData at a vertical
//             refresh, when the picture changed (the page scales it sharply);
//   speaker   host::renderSpeaker into the page's 48 kHz sample queue, which a
//             Web Audio node plays once a key or click has allowed sound;
//   keyboard  the page's KeyboardEvent.code keys as scan-code set 1 keys
//             (host::keyEvent), Ctrl+Pause and Ctrl+ScrollLock (host::ctrlBreak),
//             the page's touch buttons and a game pad's buttons (d-pad as the
//             arrows, A as Insert, Start and B as Enter) as the same keys;
//             keys held when the page loses the focus are released;
//   time      advance() yields to the browser (Asyncify) and sleeps
//             until the wall clock reaches the virtual time asked for, so a
//             program waiting for a key leaves the page idle. While the tab is
//             hidden or the page has lost the focus, virtual time stands still
//             and the speaker is silent (BORVIK_PAUSE_ON_FOCUS_LOSS, default 1),
//             so a recording of the run replays exactly;
//   state     the page is told the virtual time and whether the program waits
//             for a key (to offer the answer keys on a touch screen);
//   messages  what an action did (hosts/common/messages.h) goes to the page,
//             which shows it over the canvas, never in the machine's picture;
//   fast-forward while its key is held, virtual time runs up to
//             kFastForwardRate times as fast as the wall clock with the
//             speaker silent; the machine never sees the key;
//   going back a rewind or a saved state replays the run's keys at full speed
//             in slices of about 30 ms of the wall clock, yielding to the
//             browser between them and telling the page how far it got, so the
//             page paints and answers however far the moment lies.
// A BORVIK_TIMEOUT_MS given ends the run at that virtual time, as headless.
// The browser side of these (canvas, queues, audio node) is host_web.js.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/fast_forward.h"
#include "hosts/common/going_back.h"
#include "hosts/common/held_keys.h"
#include "hosts/common/messages.h"
#include "hosts/common/pacing.h"
#include "hosts/common/recording.h"
#include "hosts/common/render.h"
#include "hosts/common/speaker_feed.h"
#include "hosts/common/wall_clock.h"
#include "hosts/page/page.h"
#include "hosts/page/page_actions.h"
#include "platform/cp866.h"
#include "platform/host.h"
#include "session/settings.h"
#include "session/state.h"
#include "session/window_actions.h"

namespace hosts::page {
namespace {

using namespace platform;
using namespace platform::host;

// Virtual time may run ahead of the wall clock by a frame of the browser's
// display (16 ms) before the host sleeps, each sleep then lasting about that
// long; a program that never waits still yields as often, so the page paints
// and takes keys.
constexpr PacingLimits kPacing{
    .maxLagNs = 50'000'000,
    .maxLeadNs = 16'000'000,
    .maxSleepNs = 20'000'000,
    .glanceIntervalNs = 16'000'000,
    .catchUpOnKey = true,  // virtual time that ran ahead while idle is not waited out
};
// A still picture (the text screen's blinking aside) and a silent speaker for
// this long make the page idle: then virtual time may lead by 100 ms and the
// host sleeps that long, woken at once by a key; a blink then shows up to that
// much late.
constexpr int64_t kIdleAfterNs = 500'000'000;
constexpr PacingLimits kIdlePacing{
    .maxLagNs = kPacing.maxLagNs,
    .maxLeadNs = 100'000'000,
    .maxSleepNs = 100'000'000,
    .glanceIntervalNs = kPacing.glanceIntervalNs,
    .catchUpOnKey = true,
};
// While a rewound run replays its keys, the host looks at the wall clock every
// 10 ms of virtual time and yields to the browser once a slice has run this long.
constexpr uint64_t kReplayLookClocks = kTimerInputClockHz / 100;
constexpr int64_t kReplaySliceNs = 30'000'000;

struct State {
  std::vector<uint32_t> pixels;  // 0xAARRGGBB from the renderer
  std::vector<uint32_t> rgba;    // the same as the canvas's bytes R, G, B, A
  uint64_t presentedKey = 0;
  bool presentedOnce = false;

  SpeakerFeed speaker;
  Pacer pacer;                   // virtual time in step with the wall clock (fast's clock)
  FastForward fast;              // held: the pacer's clock runs faster
  uint64_t lastContentHash = 0;  // the picture without the text screen's blink phases
  int64_t lastChangeNs = 0;      // when that last changed

  HeldKeys keysDown;    // as the machine was told
  std::string program;  // the running program's name, for its saved state

  // A rewound run replaying its keys: the next look at the wall clock (kNever
  // while the run is live), when the slice began, and the moment it goes to
  // (kNever when the state's own time decides).
  uint64_t replayLookClock = kNever;
  int64_t sliceStartNs = 0;
  uint64_t replayTarget = kNever;
};
State gWeb;

// --- The page's side (host_web.js) ------------------------------------------------

// The JavaScript inside EM_JS is not C++: clang-format leaves it as written.
// clang-format off
EM_JS(void, webStart, (const char* programName, int messages),
      { Module.borvikHost.start(UTF8ToString(programName), messages !== 0); });
// A short message over the picture (shown only when BORVIK_MESSAGES allows).
EM_JS(void, webMessage, (const char* text), { Module.borvikHost.message(UTF8ToString(text)); });
EM_JS(void, webPresent, (const void* rgba, int width, int height),
      { Module.borvikHost.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });
// The next event of the key queue: code | extended << 8 | down << 9, or one of kNoEvent, kFocusLost, kCtrlBreak.
EM_JS(int, webNextKey, (), { return Module.borvikHost.nextKey(); });
// Samples queued and not yet played, or -1 while the page has no sound.
EM_JS(int, webAudioQueued, (), { return Module.borvikHost.audioQueued(); });
EM_JS(void, webAudioPush, (const int16_t* samples, int count),
      { Module.borvikHost.audioPush(HEAP16.subarray(samples >> 1, (samples >> 1) + count)); });
// Sleeps up to ms milliseconds; a key wakes it early.
EM_ASYNC_JS(void, webSleep, (int ms), { await Module.borvikHost.sleep(ms); });
// Whether the page is away (tab hidden or focus lost), so virtual time is to stand still.
EM_JS(int, webAway, (), { return Module.borvikHost.away() ? 1 : 0; });
// The speaker's queue dropped at once: the page went away.
EM_JS(void, webAudioSilence, (), { Module.borvikHost.audioSilence(); });
// held: virtual time stands still while the page is away.
EM_JS(void, webState, (double virtualMs, int waitingForKey, int held),
      { Module.borvikHost.state(virtualMs, waitingForKey !== 0, held !== 0); });
// Empty when saved, else why not, in a few words (in memory the caller frees).
EM_JS(char*, webSaveState, (const char* storageKey, const char* text),
      { return allocateUTF8(Module.borvikHost.saveState(UTF8ToString(storageKey), UTF8ToString(text))); });
// The saved state's text (empty when none), in memory the caller frees.
EM_JS(char*, webLoadState, (const char* storageKey),
      { return allocateUTF8(Module.borvikHost.loadState(UTF8ToString(storageKey))); });
EM_JS(void, webRestart, (), { Module.borvikHost.restart(); });
EM_JS(void, webWentBack, (const char* what), { Module.borvikHost.wentBack(UTF8ToString(what)); });
// A rewound run's progress: the virtual ms replayed and the moment it goes to (-1: the state's own).
EM_JS(void, webReplaying, (double reachedMs, double targetMs), { Module.borvikHost.replaying(reachedMs, targetMs); });
EM_JS(void, webFinish, (int exitCode, const char* lastLines),
      { Module.borvikHost.finish(exitCode, UTF8ToString(lastLines)); });
// clang-format on

// --- Keys ------------------------------------------------------------------------

// The window's actions the page has, as the window has them: going back
// restarts the program and replays its keys (platform::host::rewindTo).
void onRewind(ActionPress press) {
  if (press == kActionUp) return;
  gWeb.keysDown.releaseAll();
  gWeb.replayTarget = goingBack::rewindTarget(now());
  webMessage(rewoundMessage(gWeb.replayTarget * 1000 / kTimerInputClockHz).c_str());
  rewindTo(gWeb.replayTarget);
}

void onSave(ActionPress press) {
  if (press != kActionDown) return;
  char* text = webSaveState(goingBack::stateStorageKey(gWeb.program).c_str(), session::stateOfRun().c_str());
  const std::string why = text ? text : "";
  std::free(text);
  if (why.empty()) {
    webMessage(kStateSavedMessage);
    return;
  }
  webMessage(stateNotSavedMessage(why).c_str());
  webWentBack(("not saved: " + why).c_str());
}

void onLoad(ActionPress press) {
  if (press != kActionDown) return;
  gWeb.keysDown.releaseAll();
  gWeb.replayTarget = kNever;
  char* text = webLoadState(goingBack::stateStorageKey(gWeb.program).c_str());
  const std::string saved = text ? text : "";
  std::free(text);
  if (saved.empty()) {
    webMessage(kNoStateSavedMessage);
    webWentBack("no state saved");
    return;
  }
  // Said before it goes, since a state loaded does not come back here.
  webMessage(kStateLoadedMessage);
  const std::string why = session::loadState(saved);
  webMessage(stateNotLoadedMessage(why).c_str());
  webWentBack(("not loaded: " + why).c_str());
}

// Held (a keyboard's repeats say so too, for a program started while it was
// held): virtual time runs faster with the speaker silent; let go, at the
// normal pace again.
void setFastForward(bool on) {
  if (!gWeb.fast.set(on, wallNs())) return;
  if (on) {
    webAudioSilence();
    webMessage(kFastForwardMessage);
  } else {
    // The sound goes on from now: what the speaker did meanwhile is not played late.
    gWeb.speaker.skip(now());
  }
}

void onFastForward(ActionPress press) { setFastForward(press != kActionUp); }

// The handler of each row of settings::kWindowActions that the page has (page
// set), by name; the page's JavaScript sends only those rows' keys.
struct Handler {
  std::string_view name;
  void (*run)(ActionPress press);
};
constexpr Handler kHandlers[] = {
    {"rewind", onRewind}, {"save", onSave}, {"load", onLoad}, {"fast_forward", onFastForward}};
constexpr bool everyPageActionHandled() {
  size_t pageRows = 0;
  for (const ::settings::Target& row : ::settings::kWindowActions) {
    if (!row.page) continue;
    ++pageRows;
    bool handled = false;
    for (const Handler& h : kHandlers) handled |= h.name == row.name;
    if (!handled) return false;
  }
  return pageRows == std::size(kHandlers);
}
static_assert(everyPageActionHandled(), "each row of settings::kWindowActions with page set has its handler here");

void act(int action, ActionPress press) {
  if (action < 0 || action >= ::settings::kActionTargets) return;
  for (const Handler& h : kHandlers)
    if (h.name == ::settings::kWindowActions[action].name) h.run(press);
}

// Hands the page's queued keys to the machine; true when any arrived.
bool takeKeys() {
  bool any = false;
  for (int e = webNextKey(); e != kNoEvent; e = webNextKey()) {
    if (e == kFocusLost) {
      gWeb.keysDown.releaseAll();
      setFastForward(false);  // its key's release goes elsewhere
    } else if (isActionEvent(e)) {
      act(actionOfEvent(e), pressOfEvent(e));
    } else if (e == kCtrlBreak) {
      ctrlBreak();
    } else {
      gWeb.keysDown.send({uint8_t(e & 0xFF), (e & 0x100) != 0}, (e & 0x200) != 0);
    }
    any = true;
  }
  return any;
}

// --- Sound -----------------------------------------------------------------------

// Queues the speaker's samples up to the clock at the queue's lead, as the window does.
void feedAudio(uint64_t untilClock) {
  const int queued = gWeb.fast.held ? -1 : webAudioQueued();
  if (queued < 0) {
    gWeb.speaker.skip(untilClock);  // no sound yet: the synth only keeps up
    return;
  }
  const std::span<const int16_t> samples = gWeb.speaker.take(untilClock, size_t(queued));
  if (!samples.empty()) webAudioPush(samples.data(), int(samples.size()));
}

// --- Display -----------------------------------------------------------------------

void presentIfChanged() {
  const uint64_t key = pictureKey();
  if (gWeb.presentedOnce && key == gWeb.presentedKey) return;
  int width = 0, height = 0;
  render::displayRgba(gWeb.pixels, width, height);
  gWeb.rgba.resize(gWeb.pixels.size());
  for (size_t i = 0; i < gWeb.pixels.size(); ++i) {
    const uint32_t p = gWeb.pixels[i];  // memory order B, G, R, A: swap red and blue
    gWeb.rgba[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
  }
  webPresent(gWeb.rgba.data(), width, height);
  if (const uint64_t content = displayHash(); !gWeb.presentedOnce || content != gWeb.lastContentHash) {
    gWeb.lastContentHash = content;
    gWeb.lastChangeNs = wallNs();
  }
  gWeb.presentedKey = key;
  gWeb.presentedOnce = true;
}

// The text screen's rows up to the last one that is not blank, as UTF-8 lines.
std::string textScreenLines() {
  const uint8_t* cells = textCells();
  std::vector<std::string> rows;
  for (int row = 0; row < kTextRows; ++row) {
    std::string line;
    for (int column = 0; column < kTextColumns; ++column) line += char(cells[(row * kTextColumns + column) * 2]);
    const size_t end = line.find_last_not_of(std::string(" \0", 2));
    rows.push_back(end == std::string::npos ? std::string() : cp866::toUtf8(line.substr(0, end + 1)));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const std::string& r : rows) out += r + '\n';
  return out;
}

// --- The host's operations ---------------------------------------------------------

// The pacer's clock: the wall clock, faster while fast-forward is held.
int64_t paceClock() { return gWeb.fast.clockNs(wallNs()); }

bool start(const char* programName) {
  gWeb = State{};
  gWeb.program = programName;
  gWeb.pacer.wallClock = paceClock;
  webStart(programName, session::settings().messages ? 1 : 0);
  traceToPage();
  return hosts::recording::start();
}

void yieldToPage() { emscripten_sleep(0); }

// --- Away ------------------------------------------------------------------------

// The virtual time, the kind of wait and whether the page's absence holds the machine, for the page.
void tellState(bool held = false) {
  webState(double(now()) * 1000.0 / double(kTimerInputClockHz), waitingForKey() ? 1 : 0, held ? 1 : 0);
}

bool awayHeld() { return session::settings().pauseOnFocusLoss && webAway(); }

// While the page is away no virtual time passes and the speaker is silent; the
// host sleeps until the page comes back (woken at once by its events) and then
// takes up the wall clock afresh.
void waitWhileAway() {
  webMessage(kPausedMessage);
  webAudioSilence();
  tellState(true);
  while (webAway()) {
    takeKeys();
    webSleep(1000);
    presentIfChanged();
  }
  gWeb.pacer.anchor.anchored = false;  // the wall clock moved on without the machine
  gWeb.lastChangeNs = wallNs();
}

// Sleeps up to ms; a key wakes it early and is taken by the next glance.
bool sleepForKey(int ms) {
  webSleep(gWeb.fast.wallMs(ms));
  return false;
}

constexpr PacingHooks kHooks{
    .takeEvents = takeKeys,
    .sleep = sleepForKey,
    .feedAudio = feedAudio,
    .yield = yieldToPage,
    .held = awayHeld,
};

uint64_t advance(uint64_t untilClock) {
  hosts::recording::keep();
  if (awayHeld()) waitWhileAway();
  tellState();
  const std::vector<ToneChange>& tones = toneChanges();
  const bool idle = wallNs() - gWeb.lastChangeNs > kIdleAfterNs && (tones.empty() || tones.back().hz == 0);
  return gWeb.pacer.advance(untilClock, kHooks, gWeb.fast.limits(idle ? kIdlePacing : kPacing));
}

void refresh(uint64_t clock) {
  feedAudio(clock);
  presentIfChanged();
}

double clockMs(uint64_t clock) { return double(clock) * 1000.0 / double(kTimerInputClockHz); }

// The program restarts for a rewind: what the page keeps of the run is of a
// run that is gone. Its keys replay in slices from here (due).
void restart() {
  hosts::recording::restart();
  webRestart();
  gWeb.speaker.restart();
  gWeb.replayLookClock = kReplayLookClocks;
  gWeb.sliceStartNs = wallNs();
}

uint64_t nextDueClock() { return gWeb.replayLookClock; }

// A look at the wall clock while the keys replay: a slice that has run long
// enough tells the page how far and yields to the browser.
void due(uint64_t clock) {
  gWeb.replayLookClock = clock + kReplayLookClocks;
  if (wallNs() - gWeb.sliceStartNs < kReplaySliceNs) return;
  webReplaying(clockMs(clock), gWeb.replayTarget == kNever ? -1.0 : clockMs(gWeb.replayTarget));
  yieldToPage();
  gWeb.sliceStartNs = wallNs();
}

// The rewound run reached its moment: sound from here, the picture at once, paced anew.
void live(uint64_t clock) {
  gWeb.replayLookClock = kNever;
  gWeb.replayTarget = kNever;
  gWeb.speaker.skip(clock);
  gWeb.pacer.anchor.anchored = false;
  gWeb.presentedOnce = false;
  presentIfChanged();
  webWentBack("back");
}

void finish(int exitCode) {
  hosts::recording::finish(exitCode);  // before the page reads it
  presentIfChanged();
  webFinish(exitCode, textScreenLines().c_str());
}

constexpr Host kPageHost{.start = start,
                         .advance = advance,
                         .refresh = refresh,
                         .finish = finish,
                         .nextDueClock = nextDueClock,
                         .due = due,
                         .restart = restart,
                         .live = live,
                         .timesOutWhenAsked = true};

}  // namespace

const platform::host::Host& host() { return kPageHost; }

}  // namespace hosts::page
