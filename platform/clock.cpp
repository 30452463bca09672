// SPDX-License-Identifier: GPL-2.0-or-later
// The one clock of the machine: virtual time in timer-chip input clocks, its events and waits.
//
// Time moves only forward through advanceTo, which stops at every event on the
// way (timer interrupts, key events, typematic repeats, refresh points, the
// moments a host asked for, the time-out and, with a window, the host's pacing
// points) and processes each at its own time. Polls that see the same value as the
// identical poll just before skip ahead along their own cost grid to the last
// grid point before the value can change, so a busy loop costs little host
// time and ends at exactly the poll a real loop would end at.
#include <algorithm>

#include "platform/internal.h"

namespace platform::clock {
namespace {

struct LastPoll {
  uint64_t serial = 0;
  PollKind kind = PollKind::kTicks;
  uint32_t signature = 0;
  uint64_t value = 0;
  bool valid = false;
};

uint64_t gClock = 0;
uint64_t gOpSerial = 0;
LastPoll gLastPoll;
bool gInterrupts = true;
bool gWindowed = false;      // a host that paces virtual time by the wall clock
uint64_t gCatchUpUntil = 0;  // a windowed host joins at this clock (0: from the start)
const host::Host* gHost = nullptr;
uint64_t gTimeoutClock = kNever;
uint64_t gNextRefresh = 0;
uint64_t gNextHostSync = kNever;
uint64_t gNextEvent = 0;
bool gHostInputArrived = false;

// Host keys that arrived during host.advance, stamped when it returns.
struct ArrivedKey {
  host::PhysicalKey key;
  bool down;
  bool tap;  // down now, up kTapLengthMs later
};
std::vector<ArrivedKey> gArrived;
bool gInHostAdvance = false;

// How far a window run's fast-forward goes before it looks at the host again.
constexpr uint64_t kWindowChunkClocks = kTimerInputClockHz / 100;

// The next moment the host asked to see.
uint64_t hostDueClock() { return gHost && gHost->nextDueClock ? gHost->nextDueClock() : kNever; }

void recomputeNextEvent() {
  uint64_t next = std::min(
      {timer::nextTickClock(), keyboard::nextEventClock(), gNextRefresh, hostDueClock(), gTimeoutClock});
  if (gWindowed) next = std::min(next, gNextHostSync);
  if (gCatchUpUntil) next = std::min(next, gCatchUpUntil);
  gNextEvent = next;
}

// First clock of the virtual millisecond after the one a clock lies in.
uint64_t nextWholeMsAfter(uint64_t clock) { return clocksAtMs(clock * 1000 / kTimerInputClockHz + 1); }

void queueHostKey(uint64_t at, const ArrivedKey& k) {
  keyboard::hostKey(at, k.key, k.down);
  if (k.tap) keyboard::hostKey(clocksAtMs(at * 1000 / kTimerInputClockHz + kTapLengthMs), k.key, false);
}

void stampArrivedKeys(uint64_t reached) {
  if (gArrived.empty()) return;
  const uint64_t at = nextWholeMsAfter(reached);
  for (const ArrivedKey& k : gArrived) queueHostKey(at, k);
  gArrived.clear();
  gHostInputArrived = true;
}

// Lets the window host catch up with virtual time at a pacing point. Returns
// false when it returned early because a key arrived.
bool syncHost(uint64_t point) {
  gInHostAdvance = true;
  uint64_t reached = gHost->advance(point);
  gInHostAdvance = false;
  reached = std::clamp(reached, gClock, point);
  stampArrivedKeys(reached);
  return reached >= point;
}

// A rewound run reached its target: the windowed host is paced from here.
void goLive() {
  gCatchUpUntil = 0;
  gWindowed = true;
  gNextHostSync = nextWholeMsAfter(gClock);
  if (gHost->live) gHost->live(gClock);
}

// Processes every event due at gClock, in a fixed order.
void runDueEvents() {
  // The host joins before the moment's events, as its pacing point comes before them.
  if (gCatchUpUntil && gCatchUpUntil <= gClock) goLive();
  while (timer::nextTickClock() <= gClock) timer::tickAt(timer::nextTickClock());
  while (keyboard::nextEventClock() <= gClock) keyboard::processEventsAt(keyboard::nextEventClock());
  if (gNextRefresh <= gClock) {
    const uint64_t at = gNextRefresh;
    gNextRefresh = video::nextRefreshAfter(at);
    trace::frameIfChanged(at);
    if (!gCatchUpUntil) {
      if (gHost->refresh) gHost->refresh(at);
    } else if (gHost->catchingUp) {
      gHost->catchingUp(at);
    }
  }
  for (uint64_t due = hostDueClock(); due <= gClock; due = hostDueClock()) gHost->due(due);
  if (gTimeoutClock <= gClock) {
    trace::event({gTimeoutClock, trace::Timeout{}});
    gTimeoutClock = kNever;
    throw ProgramEnd{machine::kTimedOutExitCode};
  }
}

// Moves time to untilClock. With stopOnHostInput, returns true as soon as a
// key from the window host has been queued (time then stands before it).
bool advance(uint64_t untilClock, bool stopOnHostInput) {
  for (;;) {
    if (gWindowed && gNextHostSync <= std::min(untilClock, gNextEvent)) {
      const uint64_t point = gNextHostSync;
      const bool caughtUp = syncHost(point);
      if (caughtUp) gNextHostSync = nextWholeMsAfter(point);
      recomputeNextEvent();
      if (gHostInputArrived && stopOnHostInput) {
        gHostInputArrived = false;
        return true;
      }
      gHostInputArrived = false;
      continue;
    }
    if (gNextEvent > untilClock) {
      gClock = std::max(gClock, untilClock);
      return false;
    }
    gClock = std::max(gClock, gNextEvent);
    runDueEvents();
    recomputeNextEvent();
  }
}

// The value of a poll can next change at this clock (kNever: not by itself).
uint64_t nextChange(PollKind kind) {
  switch (kind) {
    case PollKind::kTicks: return gInterrupts ? timer::nextTickClock() : kNever;
    case PollKind::kRetrace: return video::nextRetraceEdge(gClock);
    case PollKind::kInput: return keyboard::nextEventClock();
  }
  return kNever;
}

// Skips the polls of a busy loop that would all return the same value.
void fastForward(PollKind kind, uint32_t cost) {
  const uint64_t origin = gClock;  // the time of the poll just made
  for (;;) {
    const uint64_t change = nextChange(kind);
    if (change != kNever && change <= gClock + cost) return;
    const uint64_t lastBefore = change == kNever ? kNever : origin + (change - 1 - origin) / cost * cost;
    // A window host may deliver a key at any moment: an input poll goes on in chunks.
    const bool chunked = gWindowed && kind == PollKind::kInput;
    if (!chunked) {
      // Nothing but the time-out, the closing of the window or (in a rewound
      // run) the window's joining again ends such a loop.
      if (lastBefore == kNever) {
        advance(gClock + kWindowChunkClocks, false);
        continue;
      }
      advance(lastBefore, false);
      return;
    }
    const uint64_t step = std::max<uint64_t>(1, kWindowChunkClocks / cost) * cost;
    const uint64_t aligned = origin + (gClock - origin) / cost * cost;
    const uint64_t target = std::min(lastBefore, aligned + step);
    if (advance(target, true)) {
      // A key came in: go on only up to the last grid point before it.
      const uint64_t at = keyboard::nextEventClock();
      const uint64_t before = origin + (at - 1 - origin) / cost * cost;
      if (before < gClock) gClock = std::max(before, origin);
      continue;
    }
    if (gClock >= lastBefore) return;
  }
}

}  // namespace

uint64_t clocksAtMs(uint64_t ms) { return (ms * kTimerInputClockHz + 999) / 1000; }
uint64_t clocksOfMs(uint64_t ms) { return (ms * kTimerInputClockHz + 500) / 1000; }

void reset() {
  gClock = 0;
  gOpSerial = 0;
  gLastPoll = {};
  gInterrupts = true;
  gArrived.clear();
  gInHostAdvance = false;
  gHostInputArrived = false;
  gHost = nullptr;
  gWindowed = false;
  gCatchUpUntil = 0;
  gTimeoutClock = kNever;
  gNextHostSync = kNever;
  gNextRefresh = kNever;
  gNextEvent = 0;
}

void startHost(const host::Host* h, bool windowed, uint64_t timeoutClock, uint64_t catchUpUntilClock) {
  gHost = h;
  gCatchUpUntil = windowed ? catchUpUntilClock : 0;
  gWindowed = windowed && !gCatchUpUntil;
  gTimeoutClock = timeoutClock;
  gNextHostSync = gWindowed ? nextWholeMsAfter(0) : kNever;
  gNextRefresh = video::nextRefreshAfter(0);
  recomputeNextEvent();
}

uint64_t now() { return gClock; }

bool catchingUp() { return gCatchUpUntil != 0; }

uint64_t nextEventClock() { return gNextEvent; }

void advanceTo(uint64_t untilClock) {
  if (untilClock < gNextEvent) {
    gClock = std::max(gClock, untilClock);
    return;
  }
  advance(untilClock, false);
}

void spend(uint64_t costClocks) {
  ++gOpSerial;
  advanceTo(gClock + costClocks);
}

void pollBegin(uint32_t costClocks) { spend(costClocks); }

void pollEnd(PollKind kind, uint32_t signature, uint64_t value, uint32_t costClocks) {
  const bool repeated = gLastPoll.valid && gLastPoll.serial + 1 == gOpSerial && gLastPoll.kind == kind &&
                        gLastPoll.signature == signature && gLastPoll.value == value;
  if (repeated && costClocks > 0) fastForward(kind, costClocks);
  gLastPoll = {gOpSerial, kind, signature, value, true};
}

void waitForInput() {
  const uint64_t origin = gClock;
  for (;;) {
    const uint64_t at = keyboard::nextEventClock();
    if (at != kNever) {
      // A window host's key may come before the next known event: look again then.
      if (advance(at, gWindowed)) continue;
      return;
    }
    if (!gWindowed) {
      if (gCatchUpUntil) {  // a rewound run waits on at full speed until the window joins
        advance(gCatchUpUntil, false);
        continue;
      }
      if (gTimeoutClock != kNever) advance(gTimeoutClock, false);
      return;  // not reached: the time-out ends the program
    }
    if (advance(std::max(gClock, origin) + kWindowChunkClocks, true)) continue;
  }
}

void eventsChanged() { recomputeNextEvent(); }

bool interruptsEnabled() { return gInterrupts; }

void setInterrupts(bool enabled) {
  const bool was = gInterrupts;
  gInterrupts = enabled;
  if (enabled && !was) {
    timer::deliverHeldTicks();
    keyboard::deliverHeldKeys();
  }
  recomputeNextEvent();
}

// A key from a host: while the host is advancing time it is stamped when the
// host returns; otherwise at the next whole millisecond after now.
void hostKey(host::PhysicalKey key, bool down, bool tap) {
  if (gInHostAdvance) {
    gArrived.push_back({key, down, tap});
    return;
  }
  queueHostKey(nextWholeMsAfter(gClock), {key, down, tap});
  recomputeNextEvent();
}

void hostKey(host::PhysicalKey key, bool down) { hostKey(key, down, false); }
void hostTap(host::PhysicalKey key) { hostKey(key, true, true); }

}  // namespace platform::clock
