// Test support: headless runs of the game (as a program or in this process), their traces, screens and screenshots.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gamerun {

// One trace line: its fields as raw text (strings unescaped, numbers as written).
struct Event {
  double t = 0;
  std::string ev;
  std::map<std::string, std::string> fields;
  std::string operator[](const std::string& key) const;
  int number(const std::string& key) const { return std::stoi((*this)[key]); }
};

struct Result {
  int exitCode = -1;
  std::string out;  // the output folder
  std::vector<Event> trace;
  std::string finalText;
  std::vector<std::string> finalAttr;  // 25 lines of 160 hexadecimal digits

  std::vector<const Event*> events(const std::string& ev) const;
  // Names of the files opened, in order.
  std::vector<std::string> opened() const;
  // Attribute of the text cell at column, row (counted from 1).
  int attrAt(int column, int row) const;
  std::vector<std::string> finalLines() const;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs bin/game headless in the generated asset folder with the input script.
Result runGame(const std::string& script, const Env& env = {});
// Runs a function on the virtual PC in this process, in the asset folder.
Result onPc(const std::string& script, const std::function<void()>& program, const Env& env = {});

bool haveAssets();
std::string assetPath(const std::string& name);
// Palette indices of an 8-bit palette PNG (a screenshot), row by row.
std::vector<uint8_t> pngIndices(const std::string& path);
// Palette indices of a picture file as ffmpeg's PCX decoder reads it.
std::vector<uint8_t> ffmpegIndices(const std::string& picture);

// Virtual milliseconds of the start of the k-th vertical retrace of the raster.
double retraceMs(int64_t k);
// The first retrace that starts at or after t.
int64_t retraceAtOrAfter(double t);
inline constexpr double kRefreshMs = 800.0 * 449.0 / 25175000.0 * 1000.0;

}  // namespace gamerun
