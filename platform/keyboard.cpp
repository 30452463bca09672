// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard, its controller and the BIOS keyboard buffer.
//
// Ports: 60h data (the last byte the keyboard sent: scan-code set 1 make
// codes, break codes with bit 7 set, E0h before the grey keys); 64h status
// (1Ch idle, bit 0 set while a byte waits for the interrupt handler). The
// BIOS keyboard interrupt turns make codes into buffer entries (scan code and
// character, US layout, Shift, Ctrl, Alt and Caps Lock) in a buffer of 15
// entries; a full buffer drops the key. Ctrl+Break puts 0000h in the buffer
// and notes the break for the text service. Typematic repeat is the
// keyboard's own: 500 ms after a key goes down, then 10.9 times a second.
#include <cmath>
#include <map>

#include "platform/internal.h"

namespace platform::keyboard {
namespace {

using host::PhysicalKey;

struct Event {
  PhysicalKey key;
  bool down;
};
using EventKey = std::pair<uint64_t, uint64_t>;  // clock, order of scheduling

std::map<EventKey, Event> gEvents;
uint64_t gSequence = 0;

// The keyboard: which keys are down, and the one that repeats.
bool gDown[2][128];
bool gCapsOn = false;  // as the keyboard's lamp would show it
bool gRepeating = false;
PhysicalKey gRepeatKey;
uint64_t gRepeatBase = 0;
uint64_t gRepeatIndex = 0;
uint64_t gNextRepeat = clock::kNever;

// The controller and the BIOS.
uint8_t gPort60 = 0;
std::vector<Event> gHeld;  // sent while interrupts were off
struct BiosFlags {
  bool leftShift = false, rightShift = false, ctrl = false, alt = false, caps = false, capsHeld = false;
} gFlags;
uint16_t gBuffer[kBiosKeyBufferEntries];
int gHead = 0;
int gCount = 0;
bool gCtrlBreak = false;

std::vector<machine::ReceivedKey> gRecorded;
std::map<uint16_t, size_t> gOpenRecord;

uint16_t keyId(PhysicalKey k) { return uint16_t(k.code | (k.extended ? 0x100 : 0)); }
bool isDown(PhysicalKey k) { return gDown[k.extended][k.code & 0x7F]; }

// US layout of the typing keys, by scan code: unshifted and shifted character.
struct Typed {
  char normal, shifted;
};
constexpr Typed kTyped[0x3A] = {
    {0, 0},     {27, 27},   {'1', '!'}, {'2', '@'}, {'3', '#'},  {'4', '$'}, {'5', '%'}, {'6', '^'},  {'7', '&'},
    {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'},  {8, 8},     {9, 0},     {'q', 'Q'},  {'w', 'W'},
    {'e', 'E'}, {'r', 'R'}, {'t', 'T'}, {'y', 'Y'}, {'u', 'U'},  {'i', 'I'}, {'o', 'O'}, {'p', 'P'},  {'[', '{'},
    {']', '}'}, {13, 13},   {0, 0},     {'a', 'A'}, {'s', 'S'},  {'d', 'D'}, {'f', 'F'}, {'g', 'G'},  {'h', 'H'},
    {'j', 'J'}, {'k', 'K'}, {'l', 'L'}, {';', ':'}, {'\'', '"'}, {'`', '~'}, {0, 0},     {'\\', '|'}, {'z', 'Z'},
    {'x', 'X'}, {'c', 'C'}, {'v', 'V'}, {'b', 'B'}, {'n', 'N'},  {'m', 'M'}, {',', '<'}, {'.', '>'},  {'/', '?'},
    {0, 0},     {'*', '*'}, {0, 0},     {' ', ' '},
};

bool isLetter(uint8_t code) {
  const char c = code < 0x3A ? kTyped[code].normal : 0;
  return c >= 'a' && c <= 'z';
}

// The keypad's 7 8 9 4 6 1 2 3 0 . keys, which move like the grey keys.
bool isKeypadMovement(uint8_t code) {
  return code >= 0x47 && code <= 0x53 && code != 0x4A && code != 0x4C && code != 0x4E;
}

struct Named {
  const char* name;
  PhysicalKey key;
};
constexpr Named kNamed[] = {
    {"space", host::keys::kSpace},
    {"enter", host::keys::kEnter},
    {"esc", host::keys::kEsc},
    {"backspace", host::keys::kBackspace},
    {"tab", host::keys::kTab},
    {"up", host::keys::kUp},
    {"down", host::keys::kDown},
    {"left", host::keys::kLeft},
    {"right", host::keys::kRight},
    {"insert", host::keys::kInsert},
    {"delete", host::keys::kDelete},
    {"home", host::keys::kHome},
    {"end", host::keys::kEnd},
    {"pgup", host::keys::kPgUp},
    {"pgdn", host::keys::kPgDn},
    {"f1", {0x3B}},
    {"f2", {0x3C}},
    {"f3", {0x3D}},
    {"f4", {0x3E}},
    {"f5", {0x3F}},
    {"f6", {0x40}},
    {"f7", {0x41}},
    {"f8", {0x42}},
    {"f9", {0x43}},
    {"f10", {0x44}},
};

bool isCtrlBreak(PhysicalKey k, bool ctrl) { return k == host::keys::kBreak || (k == host::keys::kScrollLock && ctrl); }

// The BIOS entry of a make code, 0 when the key makes none.
uint16_t biosEntry(PhysicalKey k) {
  const BiosFlags& f = gFlags;
  const bool shift = f.leftShift || f.rightShift;
  if (k.extended) {
    switch (k.code) {
      case 0x48:
      case 0x4B:
      case 0x4D:
      case 0x50:
      case 0x52:
      case 0x53:
      case 0x47:
      case 0x4F:
      case 0x49:
      case 0x51: return uint16_t(k.code << 8);  // grey keys read as character 0
      case 0x1C: return uint16_t(0x1C << 8 | (f.ctrl ? 10 : 13));
      case 0x35: return uint16_t(0x35 << 8 | '/');
      default: return 0;
    }
  }
  const uint8_t code = k.code;
  if (isKeypadMovement(code)) return uint16_t(code << 8);  // Num Lock off: as the grey keys
  if (code == 0x4A || code == 0x4E) return uint16_t(code << 8 | (code == 0x4A ? '-' : '+'));
  if (code >= 0x3B && code <= 0x44) {  // F1..F10
    const uint8_t scan = f.alt ? code + 0x2D : f.ctrl ? code + 0x23 : shift ? code + 0x19 : code;
    return uint16_t(scan << 8);
  }
  if (code >= 0x3A) return 0;
  const Typed t = kTyped[code];
  if (t.normal == 0) return 0;
  if (f.alt) return isLetter(code) ? uint16_t(code << 8) : 0;
  if (f.ctrl) {
    if (isLetter(code)) return uint16_t(code << 8 | (t.normal - 'a' + 1));
    if (code == 0x1C) return uint16_t(code << 8 | 10);
    if (code == 0x0E) return uint16_t(code << 8 | 0x7F);
    if (code == 0x01) return uint16_t(code << 8 | 27);
    return 0;
  }
  if (code == 0x0F && shift) return uint16_t(0x0F << 8);
  bool upper = shift;
  if (isLetter(code) && f.caps) upper = !upper;
  return uint16_t(code << 8 | uint8_t(upper ? t.shifted : t.normal));
}

void putInBuffer(uint16_t entry) {
  if (gCount == kBiosKeyBufferEntries) return;  // full: the key is lost
  gBuffer[(gHead + gCount) % kBiosKeyBufferEntries] = entry;
  ++gCount;
  trace::event({clock::now(), trace::Key{uint8_t(entry >> 8), uint8_t(entry)}});
}

// The BIOS keyboard interrupt handler for one key event.
void biosHandle(const Event& e) {
  const PhysicalKey k = e.key;
  BiosFlags& f = gFlags;
  if (k == host::keys::kLeftShift) {
    f.leftShift = e.down;
    return;
  }
  if (k == host::keys::kRightShift) {
    f.rightShift = e.down;
    return;
  }
  if (k.code == 0x1D) {
    f.ctrl = e.down;
    return;
  }
  if (k.code == 0x38) {
    f.alt = e.down;
    return;
  }
  if (k == host::keys::kCapsLock) {
    if (e.down && !f.capsHeld) f.caps = !f.caps;
    f.capsHeld = e.down;
    return;
  }
  if (!e.down) return;
  if (isCtrlBreak(k, f.ctrl)) {
    gCtrlBreak = true;
    putInBuffer(0x0000);
    return;
  }
  if (const uint16_t entry = biosEntry(k)) putInBuffer(entry);
}

// The keyboard sends an event's bytes to the controller.
void send(const Event& e) {
  gPort60 = uint8_t(e.key.code | (e.down ? 0 : 0x80));
  if (clock::interruptsEnabled()) {
    biosHandle(e);
  } else {
    gHeld.push_back(e);
  }
}

std::string nameOf(PhysicalKey k) {
  const bool shift = isDown(host::keys::kLeftShift) || isDown(host::keys::kRightShift);
  const bool ctrl = gDown[0][0x1D] || gDown[1][0x1D];
  if (isCtrlBreak(k, ctrl)) return "ctrl-break";
  // A keypad movement key is recorded as the grey key it acts as.
  const PhysicalKey grey = isKeypadMovement(k.code) ? PhysicalKey{k.code, true} : k;
  for (const Named& n : kNamed)
    if (n.key == grey) return n.name;
  if (k.extended || k.code >= 0x3A) return {};
  const Typed t = kTyped[k.code];
  bool upper = shift;
  if (isLetter(k.code) && gCapsOn) upper = !upper;
  const char c = upper ? t.shifted : t.normal;
  if (c > ' ' && c < 127) return std::string(1, c);
  return {};
}

void press(PhysicalKey k, uint64_t at) {
  if (!isDown(k)) {
    if (k == host::keys::kCapsLock) gCapsOn = !gCapsOn;
    if (std::string name = nameOf(k); !name.empty()) {
      gOpenRecord[keyId(k)] = gRecorded.size();
      gRecorded.push_back({at, clock::kNever, std::move(name)});
    }
  }
  gDown[k.extended][k.code & 0x7F] = true;
  send({k, true});
  gRepeating = true;
  gRepeatKey = k;
  gRepeatBase = at;
  gRepeatIndex = 0;
  gNextRepeat = at + clock::clocksOfMs(kTypematicDelayMs);
}

void release(PhysicalKey k, uint64_t at) {
  gDown[k.extended][k.code & 0x7F] = false;
  if (auto it = gOpenRecord.find(keyId(k)); it != gOpenRecord.end()) {
    gRecorded[it->second].upClock = at;
    gOpenRecord.erase(it);
  }
  send({k, false});
  if (gRepeating && gRepeatKey == k) {
    gRepeating = false;
    gNextRepeat = clock::kNever;
  }
}

void schedule(uint64_t at, PhysicalKey k, bool down) { gEvents[{at, gSequence++}] = {k, down}; }

}  // namespace

bool keyOfName(std::string_view name, PhysicalKey& key, bool& shift, bool& ctrl) {
  shift = false;
  ctrl = false;
  if (name == "ctrl-break") {
    key = host::keys::kBreak;
    ctrl = true;
    return true;
  }
  for (const Named& n : kNamed) {
    if (name == n.name) {
      key = n.key;
      return true;
    }
  }
  if (name.size() != 1 || name[0] <= ' ' || name[0] >= 127) return false;
  for (uint8_t code = 0; code < 0x3A; ++code) {
    if (kTyped[code].normal == name[0] && code != 0x37) {
      key = {code};
      return true;
    }
  }
  for (uint8_t code = 0; code < 0x3A; ++code) {
    if (kTyped[code].shifted == name[0] && code != 0x37) {
      key = {code};
      shift = true;
      return true;
    }
  }
  return false;
}

void reset(const std::vector<machine::ScriptKey>& script) {
  gEvents.clear();
  gSequence = 0;
  for (auto& side : gDown)
    for (bool& d : side) d = false;
  gCapsOn = false;
  gRepeating = false;
  gNextRepeat = clock::kNever;
  gPort60 = 0;
  gHeld.clear();
  gFlags = {};
  gHead = 0;
  gCount = 0;
  gCtrlBreak = false;
  gRecorded.clear();
  gOpenRecord.clear();

  // Each script key presses its modifiers and itself, and lets go of them in
  // the reverse order. A key still down from an earlier line is released
  // first, and so is a modifier of an earlier line that this key is typed
  // without: "y" 10 ms after "Y" types a y.
  std::map<uint16_t, EventKey> scheduledUp;
  for (const machine::ScriptKey& s : script) {
    PhysicalKey key;
    bool shift, ctrl;
    if (!keyOfName(s.key, key, shift, ctrl)) continue;  // the parser has already refused these
    // The keys pressed (modifiers first), then those let go of first: the
    // pressed ones and the modifiers it is typed without.
    PhysicalKey keys[5];
    size_t pressed = 0;
    if (ctrl) keys[pressed++] = host::keys::kLeftCtrl;
    if (shift) keys[pressed++] = host::keys::kLeftShift;
    keys[pressed++] = key;
    size_t releasedFirst = pressed;
    if (!ctrl) keys[releasedFirst++] = host::keys::kLeftCtrl;
    if (!shift) keys[releasedFirst++] = host::keys::kLeftShift;
    const uint64_t at = clock::clocksAtMs(s.atMs);
    const uint64_t up = clock::clocksAtMs(s.atMs + (s.hold ? s.holdMs : kTapLengthMs));
    for (size_t i = 0; i < releasedFirst; ++i) {
      auto it = scheduledUp.find(keyId(keys[i]));
      if (it != scheduledUp.end() && it->second.first > at) {
        gEvents.erase(it->second);
        scheduledUp.erase(it);
        schedule(at, keys[i], false);
      }
    }
    for (size_t i = 0; i < pressed; ++i) schedule(at, keys[i], true);
    for (size_t i = pressed; i-- > 0;) {
      scheduledUp[keyId(keys[i])] = {up, gSequence};
      schedule(up, keys[i], false);
    }
  }
}

uint64_t nextEventClock() {
  const uint64_t scheduled = gEvents.empty() ? clock::kNever : gEvents.begin()->first.first;
  return std::min(scheduled, gNextRepeat);
}

void processEventsAt(uint64_t at) {
  while (!gEvents.empty() && gEvents.begin()->first.first <= at) {
    const Event e = gEvents.begin()->second;
    const uint64_t when = gEvents.begin()->first.first;
    gEvents.erase(gEvents.begin());
    // A host may repeat a key itself; the machine's own typematic does that here.
    if (e.down == isDown(e.key) && e.down) continue;
    if (!e.down && !isDown(e.key)) continue;
    if (e.down) {
      press(e.key, when);
    } else {
      release(e.key, when);
    }
  }
  if (gNextRepeat <= at) {
    send({gRepeatKey, true});
    ++gRepeatIndex;
    gNextRepeat = gRepeatBase + clock::clocksOfMs(kTypematicDelayMs) +
                  uint64_t(std::llround(double(gRepeatIndex) * kTimerInputClockHz / kTypematicRatePerSecond));
  }
}

void deliverHeldKeys() {
  std::vector<Event> held;
  held.swap(gHeld);
  for (const Event& e : held) biosHandle(e);
}

bool hasKey() { return gCount > 0; }
uint16_t peekKey() { return gCount > 0 ? gBuffer[gHead] : 0; }

uint16_t takeKey() {
  if (gCount == 0) return 0;
  const uint16_t entry = gBuffer[gHead];
  gHead = (gHead + 1) % kBiosKeyBufferEntries;
  --gCount;
  return entry;
}

uint8_t inPort(uint16_t port) {
  if (port == kPortKeyboardData) return gPort60;
  if (port == kPortKeyboardStatus) return uint8_t(kKeyboardStatusIdle | (gHeld.empty() ? 0 : 1));
  return 0xFF;
}

void hostKey(uint64_t at, PhysicalKey key, bool down) { schedule(at, key, down); }

bool takeCtrlBreak() {
  const bool was = gCtrlBreak;
  gCtrlBreak = false;
  return was;
}

const std::vector<machine::ReceivedKey>& received() { return gRecorded; }

}  // namespace platform::keyboard
