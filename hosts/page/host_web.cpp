// The web host: a page's canvas shows the display, Web Audio plays the speaker and the page's keys come in, in step with the wall clock.
//
// Models nothing of the machine itself; it looks at the model through host.h:
//   display   render::displayRgba into the canvas's ImageData at a vertical
//             refresh, when the picture changed (the page scales it sharply);
//   speaker   host::renderSpeaker into the page's 48 kHz sample queue, which a
//             Web Audio node plays once a key or click has allowed sound;
//   keyboard  the page's KeyboardEvent.code keys as scan-code set 1 keys
//             (host::keyEvent), Ctrl+Pause and Ctrl+ScrollLock (host::ctrlBreak);
//             keys held when the page loses the focus are released;
//   time      advance() yields to the browser (Asyncify) and sleeps
//             until the wall clock reaches the virtual time asked for, so a
//             program waiting for a key leaves the page idle.
// The browser side of these (canvas, queues, audio node) is host_web.js.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/render.h"
#include "hosts/common/wall_clock.h"
#include "hosts/page/page.h"
#include "platform/host.h"
#include "platform/pc.h"

namespace platform::host {
namespace {

// Virtual time more than this far behind the wall clock is re-anchored rather than raced.
constexpr int64_t kMaxLagNs = 50'000'000;
// Virtual time may run this far ahead of the wall clock before the host sleeps;
// each sleep then lasts about this long (about one frame of the browser's display).
constexpr int64_t kMaxLeadNs = 16'000'000;
// While sleeping, wake at least this often to keep the sample queue fed.
constexpr int64_t kMaxSleepNs = 20'000'000;
// A still picture and a silent speaker for this long make the page idle: then
// virtual time may lead by kIdleLeadNs and the host sleeps that long, woken at
// once by a key.
constexpr int64_t kIdleAfterNs = 500'000'000;
constexpr int64_t kIdleLeadNs = 100'000'000;
// A program that never waits still yields this often, so the page paints and takes keys.
constexpr int64_t kYieldIntervalNs = 16'000'000;
// Samples the queue keeps ahead of the audio node, and the most it may hold.
constexpr int kAudioLeadSamples = kAudioSampleRateHz * 40 / 1000;
constexpr int kAudioMaxQueuedSamples = kAudioSampleRateHz * 120 / 1000;
// What the page's key queue hands over besides keys.
constexpr int kNoEvent = -1;
constexpr int kFocusLost = -2;
constexpr int kCtrlBreak = -3;

struct State {
  std::vector<uint32_t> pixels;  // 0xAARRGGBB from the renderer
  std::vector<uint32_t> rgba;    // the same as the canvas's bytes R, G, B, A
  uint64_t presentedKey = 0;
  bool presentedOnce = false;

  SpeakerSynth synth;
  std::vector<int16_t> samples;

  WallAnchor anchor;  // virtual time in step with the wall clock
  int64_t lastYieldNs = 0;
  int64_t lastPresentNs = 0;

  std::vector<PhysicalKey> keysDown;  // as the machine was told
};
State gWeb;

// --- The page's side (host_web.js) ------------------------------------------------

EM_JS(void, webStart, (const char* programName), { Module.borvikHost.start(UTF8ToString(programName)); });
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
EM_JS(void, webFinish, (int exitCode, const char* lastLines),
      { Module.borvikHost.finish(exitCode, UTF8ToString(lastLines)); });

int64_t wallNs() { return int64_t(emscripten_get_now() * 1e6); }

// --- Keys ------------------------------------------------------------------------

void sendKey(PhysicalKey key, bool down) {
  auto it = std::find(gWeb.keysDown.begin(), gWeb.keysDown.end(), key);
  if (down) {
    if (it == gWeb.keysDown.end()) gWeb.keysDown.push_back(key);
  } else {
    if (it == gWeb.keysDown.end()) return;  // its press went elsewhere
    gWeb.keysDown.erase(it);
  }
  keyEvent(key, down);
}

// Hands the page's queued keys to the machine; true when any arrived.
bool takeKeys() {
  bool any = false;
  for (int e = webNextKey(); e != kNoEvent; e = webNextKey()) {
    if (e == kFocusLost) {
      const std::vector<PhysicalKey> held = gWeb.keysDown;
      for (PhysicalKey k : held) sendKey(k, false);
    } else if (e == kCtrlBreak) {
      ctrlBreak();
    } else {
      sendKey({uint8_t(e & 0xFF), (e & 0x100) != 0}, (e & 0x200) != 0);
    }
    any = true;
  }
  return any;
}

// --- Sound -----------------------------------------------------------------------

void feedAudio(uint64_t untilClock) {
  gWeb.samples.clear();
  renderSpeaker(gWeb.synth, untilClock, gWeb.samples);
  const int queued = webAudioQueued();
  if (queued < 0 || gWeb.samples.empty()) return;  // no sound yet: the synth only keeps up
  if (queued == 0) gWeb.samples.insert(gWeb.samples.begin(), kAudioLeadSamples, 0);  // underrun
  const size_t room = size_t(std::max(0, kAudioMaxQueuedSamples - queued));
  const size_t first = gWeb.samples.size() > room ? gWeb.samples.size() - room : 0;
  if (first < gWeb.samples.size()) webAudioPush(gWeb.samples.data() + first, int(gWeb.samples.size() - first));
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
  gWeb.lastPresentNs = wallNs();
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

bool start(const char* programName) {
  gWeb = State{};
  webStart(programName);
  hosts::page::traceToPage();
  return true;
}

uint64_t advance(uint64_t untilClock) {
  const uint64_t startClock = now();
  int64_t wall = wallNs();
  anchorUnlessInStep(gWeb.anchor, wall, startClock, kMaxLagNs);
  if (untilClock <= startClock) return startClock;
  const std::vector<ToneChange>& tones = toneChanges();
  const bool idle = wall - gWeb.lastPresentNs > kIdleAfterNs && (tones.empty() || tones.back().hz == 0);
  const int64_t lead = idle ? kIdleLeadNs : kMaxLeadNs;
  const int64_t target = wallOfClock(gWeb.anchor, untilClock);
  if (target <= wall + lead) {
    // Not far enough ahead to sleep: now and then a moment for the browser.
    if (wall - gWeb.lastYieldNs >= kYieldIntervalNs) {
      emscripten_sleep(0);
      gWeb.lastYieldNs = wallNs();
      if (takeKeys()) return std::clamp(clockOfWall(gWeb.anchor, gWeb.lastYieldNs), startClock, untilClock);
    }
    return untilClock;
  }
  for (;;) {
    const bool key = takeKeys();
    wall = wallNs();
    gWeb.lastYieldNs = wall;
    const uint64_t reached = std::clamp(clockOfWall(gWeb.anchor, wall), startClock, untilClock);
    feedAudio(reached);
    if (key) {
      // Virtual time that ran ahead while idle is not waited out: the answer to the key shows at once.
      if (wallOfClock(gWeb.anchor, startClock) > wall) {
        gWeb.anchor.ns = wall;
        gWeb.anchor.clock = startClock;
      }
      return reached;
    }
    if (wall >= target) return untilClock;
    const int64_t sleepNs = std::min(target - wall, idle ? kIdleLeadNs : kMaxSleepNs);
    // Round up so the wait does not end a fraction of a millisecond early and spin.
    webSleep(int((sleepNs + 999'999) / 1'000'000));
  }
}

void refresh(uint64_t clock) {
  feedAudio(clock);
  presentIfChanged();
}

void finish(int exitCode) {
  presentIfChanged();
  webFinish(exitCode, textScreenLines().c_str());
}

}  // namespace

constexpr Host kWebHost{start, advance, refresh, finish};

}  // namespace platform::host

namespace hosts::page {
const platform::host::Host& host() { return platform::host::kWebHost; }
}  // namespace hosts::page
