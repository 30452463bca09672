// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the headless host's trace.jsonl through nlohmann-json's event parser, keeping numbers as written.
#include "tools/support/trace.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <set>

#include "platform/file_io.h"

namespace support {

namespace {

using Json = nlohmann::json;

// Collects the members of one flat object: strings unescaped, numbers and
// literals as written, arrays and objects in their compact form.
class FlatObject : public nlohmann::json_sax<Json> {
 public:
  std::map<std::string, std::string> fields;
  std::set<std::string> numbers, strings;  // the members of those kinds
  bool flat = true;                        // the text was one object

  bool null() override { return value("null"); }
  bool boolean(bool v) override { return value(v ? "true" : "false"); }
  // Integers are printed again from the parsed value, while line fractions and exponents below
  // keep their source text, so 12.50 stays "12.50" and never passes through a double.
  bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& text) override { return number(text); }
  bool string(string_t& v) override {
    // Inside a nested value the string is quoted and escaped again, so that the collected text
    // stays JSON; a direct member is stored bare.
    if (depth_ != 1) return value(Json(v).dump());
    strings.insert(key_);
    return value(v);
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open('{'); }
  bool end_object() override { return close('}'); }
  bool start_array(std::size_t) override {
    // The assignment yields false, which also stops the parser.
    if (depth_ == 0) return flat = false;
    return open('[');
  }
  bool end_array() override { return close(']'); }
  bool key(string_t& k) override {
    // key_ changes only at depth 1, so it still names the outer member when a nested value closes.
    if (depth_ == 1) {
      key_ = k;
      return true;
    }
    separate();
    nested_ += Json(k).dump() + ":";
    // The value after a key must not get a comma. For {"a":[1,{"b":2}]} the text under "a" grows
    // as [ then 1 then ,{ then "b": then 2 then }].
    first_ = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return flat = false;
  }

 private:
  int depth_ = 0;
  std::string key_;
  std::string nested_;  // the compact text of a nested value being read
  bool first_ = true;   // no member or element yet in the innermost nested value

  bool number(const std::string& text) {
    // Numbers inside a nested value do not count, so "t":[5] does not make "t" a number.
    if (depth_ == 1) numbers.insert(key_);
    return value(text);
  }
  void separate() {
    if (!first_) nested_ += ',';
    first_ = false;
  }
  bool value(const std::string& text) {
    if (depth_ == 0) return flat = false;
    if (depth_ == 1) {
      // A repeated key overwrites the earlier text.
      fields[key_] = text;
      return true;
    }
    separate();
    nested_ += text;
    return true;
  }
  bool open(char bracket) {
    // The outermost brace only raises the depth and is not written; a direct member's bracket
    // therefore arrives at depth 2 and starts nested_ afresh.
    if (depth_++ == 0) return bracket == '{' || (flat = false);
    if (depth_ == 2)
      nested_.clear(), first_ = true;
    else
      separate();
    nested_ += bracket;
    first_ = true;
    return true;
  }
  bool close(char bracket) {
    if (--depth_ == 0) return true;
    nested_ += bracket;
    // The closed value is itself an element of its parent, so a following sibling needs a comma.
    first_ = false;
    if (depth_ == 1) fields[key_] = nested_;
    return true;
  }
};

// Microseconds of a time written as milliseconds with at most three decimals.
std::optional<int64_t> microsecondsOf(std::string_view text) {
  int64_t ms = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, ms);
  // A number too large for int64_t ends here as well.
  if (error != std::errc() || ms < 0) return std::nullopt;
  int64_t fraction = 0;
  int digits = 0;
  if (at != end) {
    // An exponent is refused: 1e3 stops at the e.
    if (*at++ != '.') return std::nullopt;
    for (; at != end; ++at, ++digits) {
      // A fourth decimal is refused, even a zero, rather than rounded away.
      if (*at < '0' || *at > '9' || digits == 3) return std::nullopt;
      fraction = fraction * 10 + (*at - '0');
    }
    if (digits == 0) return std::nullopt;
  }
  // Pads to three digits: 12.5 gives ms 12 and fraction 5, then 500, so 12500.
  for (; digits < 3; ++digits) fraction *= 10;
  return ms * 1000 + fraction;
}

}  // namespace

std::string TraceEvent::operator[](const std::string& key) const {
  auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

std::optional<TraceEvent> parseTraceLine(std::string_view line) {
  FlatObject object;
  if (!Json::sax_parse(line.begin(), line.end(), &object) || !object.flat) return std::nullopt;
  // The text alone cannot tell "t":"5" from "t":5, hence the sets. Passing also guarantees that
  // both lookups below succeed.
  if (!object.numbers.count("t") || !object.strings.count("ev")) return std::nullopt;
  TraceEvent e;
  // Moved before the lookups, whose iterators must point into e.fields.
  e.fields = std::move(object.fields);
  const auto t = e.fields.find("t"), ev = e.fields.find("ev");
  const std::optional<int64_t> us = microsecondsOf(t->second);
  if (!us) return std::nullopt;
  e.us = *us;
  e.t = double(*us) / 1000;
  e.ev = ev->second;
  return e;
}

std::vector<TraceEvent> parseTrace(std::string_view text, size_t* unread) {
  std::vector<TraceEvent> events;
  if (unread) *unread = 0;
  for (platform::fileio::TextLines lines(text); lines.next();) {
    const std::string_view line = lines.line();
    if (line.empty()) continue;
    if (std::optional<TraceEvent> e = parseTraceLine(line))
      events.push_back(std::move(*e));
    else if (unread)
      ++*unread;
  }
  return events;
}

std::vector<TraceEvent> readTrace(const std::filesystem::path& path, size_t* unread, std::string* why) {
  std::string text, reason;
  // Both outputs are reset before reading, so a failed read leaves no count or reason from an
  // earlier call.
  if (unread) *unread = 0;
  if (why) why->clear();
  if (!platform::fileio::readFile(path.string(), platform::fileio::kDataFileMaxBytes, text, reason)) {
    if (why) *why = reason;
    return {};
  }
  return parseTrace(text, unread);
}

std::vector<const TraceEvent*> eventsOf(const std::vector<TraceEvent>& trace, std::string_view ev) {
  std::vector<const TraceEvent*> found;
  // By reference, because the result points into the caller's vector: it must outlive the pointers
  // and not be resized meanwhile.
  for (const TraceEvent& e : trace)
    if (e.ev == ev) found.push_back(&e);
  return found;
}

}  // namespace support
