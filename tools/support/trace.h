// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the headless host's trace.jsonl: one flat JSON object a line, each with "t" and "ev".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// One line of a trace: its fields as text, strings unescaped and every other
// value as written (an array in its compact form).
struct TraceEvent {
  double t = 0;    // virtual milliseconds
  int64_t us = 0;  // the same, exactly, in microseconds
  std::string ev;
  std::map<std::string, std::string> fields;

  // The field's text; empty when the line has no such field.
  std::string operator[](const std::string& key) const;
  bool has(const std::string& key) const { return fields.count(key) != 0; }
  int number(const std::string& key) const { return std::stoi((*this)[key]); }
};

// The event of one line; nothing when the line is not a JSON object with a
// number "t" of at most three decimals and a string "ev".
std::optional<TraceEvent> parseTraceLine(std::string_view line);

// The events of a trace's text, in order; empty lines are passed over, and so
// is any line that is not an event (counted in *unread when given), such as a
// last line cut short.
std::vector<TraceEvent> parseTrace(std::string_view text, size_t* unread = nullptr);
// The events of a trace file, read through the one bounded reader
// (platform/file_io.h, at most kDataFileMaxBytes): none, with the reason in
// *why when given, when the file cannot be read, is larger, or is no regular
// file (a FIFO or a device is refused at once, never waited on or read on).
std::vector<TraceEvent> readTrace(const std::filesystem::path& path, size_t* unread = nullptr,
                                  std::string* why = nullptr);

// The events of one kind, in order.
std::vector<const TraceEvent*> eventsOf(const std::vector<TraceEvent>& trace, std::string_view ev);

}  // namespace support
