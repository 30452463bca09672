// SPDX-License-Identifier: GPL-2.0-or-later
// The trace's lines: each event of the machine as one JSON object, handed to the host's sink.
#include "session/trace_text.h"

#include <charconv>
#include <cstdint>

namespace session::trace {

namespace ev = platform::trace;

namespace {

// Each event becomes one line of JSON in two steps: appendLine writes the time and opens the "ev"
// string, then the appendFields overload for the event's type finishes that string and adds its
// own fields. For a running trace, linesTo stores the host's sink and registers lineToSink, which
// builds each line in one shared buffer and hands it on. The sink has to be stored before events
// start to arrive.
constexpr char kHexDigits[] = "0123456789abcdef";

template <class Number>
void appendNumber(std::string& out, Number n) {
  // A 64-bit integer needs at most 20 characters, sign included, so the result of to_chars is used
  // without an error check.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// A JSON string of UTF-8 text, quotes included.
void appendQuoted(std::string& out, std::string_view utf8) {
  out += '"';
  for (char ch : utf8) {
    // Unsigned, because where char is signed the bytes of a multi-byte UTF-8 character would be
    // negative and be escaped as control characters.
    const uint8_t c = uint8_t(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      const char esc[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 15]};
      out.append(esc, sizeof esc);
    }
  }
  out += '"';
}

// A 64-bit value as 16 lower-case hexadecimal digits.
void appendHex16(std::string& out, uint64_t v) {
  char digits[16];
  // Filled from the last digit back, so leading zeros stay: 0xAB ends in ab after fourteen zeros.
  for (int i = 15; i >= 0; --i, v >>= 4) digits[i] = kHexDigits[v & 15];
  out.append(digits, sizeof digits);
}

// The text starts inside a string that appendLine has opened, so the first literal holds the
// event's name and its closing quote. An event type without an overload here fails to compile in
// the std::visit.
void appendFields(std::string& out, const ev::Start& e) {
  out += "start\",\"program\":";
  appendQuoted(out, e.program);
  out += ",\"args\":[";
  for (size_t i = 0; i < e.args.size(); ++i) {
    if (i) out += ',';
    appendQuoted(out, e.args[i]);
  }
  out += ']';
}
void appendFields(std::string& out, const ev::Exit& e) {
  out += "exit\",\"code\":";
  appendNumber(out, e.code);
}
void appendFields(std::string& out, const ev::Key& e) {
  out += "key\",\"scan\":";
  appendNumber(out, unsigned(e.scan));
  out += ",\"char\":";
  appendNumber(out, unsigned(e.character));
}
void appendFields(std::string& out, const ev::Open& e) {
  out += "open\",\"name\":";
  appendQuoted(out, e.name);
  out += e.ok ? ",\"ok\":true" : ",\"ok\":false";
}
void appendFields(std::string& out, const ev::Text& e) {
  out += "text\",\"row\":";
  appendNumber(out, e.row);
  out += ",\"col\":";
  appendNumber(out, e.column);
  out += ",\"attr\":";
  appendNumber(out, unsigned(e.attribute));
  out += ",\"s\":";
  appendQuoted(out, e.utf8);
}
void appendFields(std::string& out, const ev::Tone& e) {
  out += "tone\",\"hz\":";
  appendNumber(out, e.hz);
}
void appendFields(std::string& out, const ev::Silence&) { out += "silence\""; }
void appendFields(std::string& out, const ev::Mode& e) {
  out += "mode\",\"mode\":";
  appendNumber(out, unsigned(e.mode));
}
void appendFields(std::string& out, const ev::Frame& e) {
  out += "frame\",\"n\":";
  appendNumber(out, e.n);
  // Quoted, since many JSON readers keep numbers as doubles, which are exact only up to 2^53.
  out += ",\"hash\":\"";
  appendHex16(out, e.hash);
  out += '"';
}
void appendFields(std::string& out, const ev::Timeout&) { out += "timeout\""; }

using LineSink = void (*)(std::string_view line);
LineSink gLineSink = nullptr;
std::string gLine;  // used by the one thread the events come on

void lineToSink(const ev::Event& event) {
  // The buffer is reused, so a sink that keeps a line past its call must copy it.
  gLine.clear();
  appendLine(event, gLine);
  gLineSink(gLine);
}

}  // namespace

void appendLine(const ev::Event& event, std::string& out) {
  // Virtual milliseconds with three decimals, from whole microseconds.
  const uint64_t us = event.clock * 1000000 / platform::kTimerInputClockHz;
  out += "{\"t\":";
  appendNumber(out, us / 1000);
  // The remainder is padded to three digits: 1234056 microseconds give 1234 and 56, written as
  // 1234.056.
  const unsigned fraction = unsigned(us % 1000);
  const char decimals[] = {'.', char('0' + fraction / 100), char('0' + fraction / 10 % 10), char('0' + fraction % 10)};
  out.append(decimals, sizeof decimals);
  out += ",\"ev\":\"";
  std::visit([&out](const auto& what) { appendFields(out, what); }, event.what);
  out += '}';
}

std::string lineOf(const ev::Event& event) {
  std::string line;
  appendLine(event, line);
  return line;
}

void linesTo(LineSink sink, bool onItsOwnThread) {
  platform::host::traceTo(nullptr);  // the lines so far to the sink they were for
  // Changed only between the two traceTo calls, so lineToSink is never registered with a null
  // sink.
  gLineSink = sink;
  if (sink) platform::host::traceTo(lineToSink, onItsOwnThread);
}

}  // namespace session::trace
