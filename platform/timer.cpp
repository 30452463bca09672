// SPDX-License-Identifier: GPL-2.0-or-later
// The 8253/8254 timer chip, the BIOS tick count it drives, and the speaker on its channel 2.
//
// Ports: 43h control word (bits 7-6 counter, 5-4 access: 00 latch, 01 low,
// 10 high, 11 low then high; 3-1 mode); 40h counter 0 data; 42h counter 2
// data; 61h speaker gate (bit 0 gate of counter 2, bit 1 speaker data).
// Counter 0 counts down from its reload (0 = 65536) once per input clock and
// raises the timer interrupt each time it reloads; the BIOS interrupt handler
// increments the tick count at 0040:006Ch and wraps it at midnight. INT 1Ah
// AH=00h reads the count and the midnight flag.
#include <cstring>

#include "platform/byte_order.h"
#include "platform/internal.h"

namespace platform::timer {
namespace {

struct Counter {
  uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
  uint8_t mode = 3;    // the BIOS sets both counters to square waves
  uint32_t reload = 65536;
  bool writeHigh = false;  // lo/hi access: the next write is the high byte
  bool readHigh = false;   // lo/hi access: the next read is the high byte
  uint8_t pendingLow = 0;
  bool latched = false;
  uint16_t latch = 0;
};

Counter gCounter0;
Counter gCounter2;
uint64_t gStartClocksOfDay = 0;  // counter 0 clocks since midnight at virtual time 0
uint64_t gOriginAbs = 0;         // day clock at which counter 0 last held its full reload
uint64_t gNextTickAbs = 0;
uint32_t gHeldTicks = 0;
uint8_t gPort61 = 0;
double gToneHz = 0;
// The tone history. Changes more than kTonesKeptClocks behind the clock are
// dropped, kToneDropBatch at a time, so a long run keeps a short history;
// every speaker synth renders within a second of the clock, long past them.
constexpr uint64_t kTonesKeptClocks = 60 * kTimerInputClockHz;
constexpr size_t kToneDropBatch = 4096;
std::vector<host::ToneChange> gTones;
size_t gTonesDropped = 0;  // changes dropped before gTones[0]

uint8_t* tickCell() { return memory::base() + kBiosDataSegment * 16 + kBiosTickCountOffset; }
uint8_t* midnightCell() { return memory::base() + kBiosDataSegment * 16 + kBiosMidnightFlagOffset; }

// The BIOS keeps the count as a little-endian double word, as the programs read it.
uint32_t storedTicks() { return byteorder::le32(tickCell()); }

void storeTicks(uint32_t v) { byteorder::putLe32(tickCell(), v); }

// The BIOS timer interrupt handler: one tick, wrapping at midnight.
void biosTick() {
  uint32_t ticks = storedTicks() + 1;
  if (ticks >= kBiosTicksPerDay) {
    ticks = 0;
    *midnightCell() = 1;
  }
  storeTicks(ticks);
}

// The count of counter 0 now. Mode 2 counts down by one from the reload to 1;
// mode 3 (square wave, as the BIOS leaves it) counts an even reload down by
// two, twice a period. 65536 reads as 0.
uint16_t counter0Now() {
  const uint64_t abs = gStartClocksOfDay + clock::now();
  const uint32_t phase = uint32_t((abs - gOriginAbs) % gCounter0.reload);
  const uint32_t half = gCounter0.reload / 2;
  if (gCounter0.mode == 3 && gCounter0.reload % 2 == 0) return uint16_t(gCounter0.reload - 2 * (phase % half));
  return uint16_t(gCounter0.reload - phase);
}

void updateSpeaker() {
  const uint16_t divisor = uint16_t(gCounter2.reload);
  const bool on = (gPort61 & 3) == 3 && gCounter2.reload != 0;
  const double hz = on ? double(kTimerInputClockHz) / (divisor == 0 ? 65536.0 : double(divisor)) : 0.0;
  recordTone(hz);
}

uint8_t readCounter(Counter& c, uint16_t live) {
  const uint16_t v = c.latched ? c.latch : live;
  uint8_t byte;
  if (c.access == 1) {
    byte = uint8_t(v);
    c.latched = false;
  } else if (c.access == 2) {
    byte = uint8_t(v >> 8);
    c.latched = false;
  } else {
    byte = c.readHigh ? uint8_t(v >> 8) : uint8_t(v);
    if (c.readHigh) c.latched = false;
    c.readHigh = !c.readHigh;
  }
  return byte;
}

// Returns true when a new count has been loaded.
bool writeCounter(Counter& c, uint8_t value) {
  uint32_t count;
  if (c.access == 1) {
    count = value;
  } else if (c.access == 2) {
    count = uint32_t(value) << 8;
  } else if (!c.writeHigh) {
    c.pendingLow = value;
    c.writeHigh = true;
    return false;
  } else {
    c.writeHigh = false;
    count = c.pendingLow | uint32_t(value) << 8;
  }
  c.reload = count == 0 ? 65536 : count;
  return true;
}

}  // namespace

void reset(uint32_t startMsOfDay) {
  gCounter0 = {};
  gCounter2 = {};
  gCounter2.reload = 0;  // no tone until a divisor is written
  // DOS sets the tick count from the time of day in the BIOS's own ratio of
  // ticks to a day; the rest of the tick gone by sets counter 0's phase.
  constexpr uint64_t kMsPerDay = 86400000;
  const uint64_t scaled = uint64_t(startMsOfDay) * kBiosTicksPerDay;
  const uint64_t ticks = scaled / kMsPerDay;
  const uint64_t phase = scaled % kMsPerDay * kClocksPerBiosTick / kMsPerDay;
  gStartClocksOfDay = ticks * kClocksPerBiosTick + phase;
  gOriginAbs = ticks * kClocksPerBiosTick;
  gNextTickAbs = gOriginAbs + kClocksPerBiosTick;
  gHeldTicks = 0;
  gPort61 = 0;
  gToneHz = 0;
  gTones.clear();
  gTonesDropped = 0;
  storeTicks(uint32_t(ticks % kBiosTicksPerDay));
  *midnightCell() = 0;
}

uint64_t nextTickClock() { return gNextTickAbs - gStartClocksOfDay; }

void tickAt(uint64_t) {
  gNextTickAbs += gCounter0.reload;
  if (clock::interruptsEnabled()) {
    biosTick();
  } else {
    ++gHeldTicks;
  }
}

void deliverHeldTicks() {
  for (; gHeldTicks > 0; --gHeldTicks) biosTick();
}

uint32_t tickCount() { return storedTicks(); }

void readTime(Regs& r) {
  const uint32_t ticks = storedTicks();
  r.cx = uint16_t(ticks >> 16);
  r.dx = uint16_t(ticks);
  r.setAl(*midnightCell());
  *midnightCell() = 0;
}

uint8_t inPort(uint16_t port) {
  // A latched counter reads its latch: the count now is not worked out then.
  if (port == kPortTimerCounter0) return readCounter(gCounter0, gCounter0.latched ? 0 : counter0Now());
  if (port == kPortTimerCounter2) return readCounter(gCounter2, uint16_t(gCounter2.reload));
  if (port == kPortSpeakerGate) return gPort61;
  return 0xFF;
}

void outPort(uint16_t port, uint8_t value) {
  if (port == kPortTimerControl) {
    const int which = value >> 6;
    Counter* c = which == 0 ? &gCounter0 : which == 2 ? &gCounter2 : nullptr;
    if (!c) return;
    const uint8_t access = (value >> 4) & 3;
    if (access == 0) {
      // Latch: a second latch while the first is unread changes nothing.
      if (!c->latched) {
        c->latched = true;
        c->latch = which == 0 ? counter0Now() : uint16_t(c->reload);
      }
      return;
    }
    c->access = access;
    c->mode = (value >> 1) & 7;
    if (c->mode >= 6) c->mode -= 4;  // modes 6 and 7 are modes 2 and 3
    c->writeHigh = false;
    c->readHigh = false;
    c->latched = false;
    return;
  }
  if (port == kPortTimerCounter0) {
    if (writeCounter(gCounter0, value)) {
      // A new count starts a full period now; the next interrupt comes when it has run down.
      gOriginAbs = gStartClocksOfDay + clock::now();
      gNextTickAbs = gOriginAbs + gCounter0.reload;
      clock::eventsChanged();
    }
    return;
  }
  if (port == kPortTimerCounter2) {
    if (writeCounter(gCounter2, value)) updateSpeaker();
    return;
  }
  if (port == kPortSpeakerGate) {
    gPort61 = value;
    updateSpeaker();
  }
}

void recordTone(double hz) {
  if (hz == gToneHz) return;
  gToneHz = hz;
  gTones.push_back({clock::now(), hz});
  if (gTones.size() >= 2 * kToneDropBatch && gTones[kToneDropBatch].clock + kTonesKeptClocks < clock::now()) {
    gTones.erase(gTones.begin(), gTones.begin() + kToneDropBatch);
    gTonesDropped += kToneDropBatch;
  }
}

const std::vector<host::ToneChange>& tones() { return gTones; }
size_t tonesDropped() { return gTonesDropped; }

}  // namespace platform::timer
