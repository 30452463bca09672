// Test support for whole runs: scratch copies of the asset set, headless runs of the programs, their traces.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace robust {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Env = std::vector<std::pair<std::string, std::string>>;

// One line of trace.jsonl: its fields as text (strings unescaped, numbers as written).
struct Event {
  double t = 0;
  std::string ev;
  std::map<std::string, std::string> fields;
  std::string operator[](const std::string& key) const;
};

struct Result {
  int exitCode = -1;
  fs::path out;  // the output folder
  std::vector<Event> trace;
  std::string finalText;
  uintmax_t traceBytes = 0;
  long peakRssKb = 0;  // of the program's process
  double wallSeconds = 0;

  // Everything the text service wrote, in order.
  std::string text() const;
  // The mode of the last mode event; 0 when the mode was never set.
  int lastMode() const;
  // Virtual time of the first (last) open of a file by that name; -1 when none.
  double firstOpen(const std::string& name) const;
  double lastOpen(const std::string& name) const;
  // Virtual time of the first text event holding s; -1 when none.
  double textAt(const std::string& s) const;
  double endTime() const { return trace.empty() ? 0 : trace.back().t; }
};

// The generated asset set, and whether it is there.
fs::path dataDir();
bool haveAssets();
// A fresh scratch folder (removed at the end of the test process).
fs::path scratch(const std::string& name);
// A scratch copy of the asset set, which a test may break.
fs::path dataCopy();

Bytes readBytes(const fs::path& path);
void writeBytes(const fs::path& path, const Bytes& bytes);

// Runs bin/<program> headless in folder with the input script and settings.
Result runProgram(const std::string& program, const fs::path& folder, const std::string& script, const Env& env = {},
                  const std::vector<std::string>& args = {});

// Frame lengths of a sprite file, read from its length words.
std::vector<unsigned> spriteFrameLengths(const fs::path& file);

}  // namespace robust
