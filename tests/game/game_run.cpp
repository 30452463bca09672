// Test support: headless runs of the game, a reader of trace.jsonl, and the screenshot and picture decoders.
#include "game_run.h"

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/game.h"
#include "platform/pc.h"

namespace gamerun {

namespace fs = std::filesystem;

namespace {

std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// A flat JSON object: string values unescaped, anything else kept as written.
Event parseLine(const std::string& line) {
  Event e;
  size_t i = 0;
  auto skip = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == ',' || line[i] == '{' || line[i] == '}')) ++i;
  };
  auto readString = [&] {
    std::string s;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        s += line[i];
        continue;
      }
      const char c = line[++i];
      if (c == 'n') {
        s += '\n';
      } else if (c == 'u' && i + 4 < line.size()) {
        appendUtf8(s, uint32_t(std::stoul(line.substr(i + 1, 4), nullptr, 16)));
        i += 4;
      } else {
        s += c;
      }
    }
    ++i;
    return s;
  };
  for (skip(); i < line.size() && line[i] == '"'; skip()) {
    const std::string key = readString();
    while (i < line.size() && (line[i] == ':' || line[i] == ' ')) ++i;
    std::string value;
    if (i < line.size() && line[i] == '"') {
      value = readString();
    } else {
      const size_t start = i;
      int depth = 0;
      for (; i < line.size(); ++i) {
        if (line[i] == '[') ++depth;
        if (line[i] == ']') --depth;
        if ((line[i] == ',' || line[i] == '}') && depth == 0) break;
      }
      value = line.substr(start, i - start);
    }
    e.fields[key] = value;
  }
  e.ev = e.fields["ev"];
  e.t = e.fields.count("t") ? std::stod(e.fields["t"]) : 0;
  return e;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder of this test process's runs; removed when the process ends.
// (Kept on the heap, so it outlives the static objects the exit destroys.)
const fs::path& scratchRoot() {
  static const fs::path* root = [] {
    auto* dir = new fs::path(fs::temp_directory_path() / ("game-test-" + std::to_string(getpid())));
    fs::remove_all(*dir);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratchRoot(), ignored);
    });
    return dir;
  }();
  return *root;
}

std::string scratch() {
  static int serial = 0;
  const fs::path dir = scratchRoot() / std::to_string(++serial);
  fs::create_directories(dir);
  return dir.string();
}

void collect(Result& r) {
  std::ifstream in(r.out + "/trace.jsonl");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) r.trace.push_back(parseLine(line));
  r.finalText = readText(r.out + "/final.txt");
  std::ifstream attr(r.out + "/final.attr");
  for (std::string line; std::getline(attr, line);) r.finalAttr.push_back(line);
}

std::function<void()> Program;
void programMain() { Program(); }

}  // namespace

std::string Event::operator[](const std::string& key) const {
  auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

std::vector<const Event*> Result::events(const std::string& ev) const {
  std::vector<const Event*> found;
  for (const Event& e : trace)
    if (e.ev == ev) found.push_back(&e);
  return found;
}

std::vector<std::string> Result::opened() const {
  std::vector<std::string> names;
  for (const Event* e : events("open")) names.push_back((*e)["name"]);
  return names;
}

int Result::attrAt(int column, int row) const {
  if (row < 1 || row > int(finalAttr.size())) return -1;
  return std::stoi(finalAttr[row - 1].substr(size_t(column - 1) * 2, 2), nullptr, 16);
}

std::vector<std::string> Result::finalLines() const {
  std::vector<std::string> lines;
  std::stringstream s(finalText);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

bool haveAssets() { return fs::exists(assetPath("kel13.kel")); }

std::string assetPath(const std::string& name) { return std::string(BORVIK_DATA_DIR) + "/" + name; }

Result runGame(const std::string& script, const Env& env) {
  Result r;
  const std::string dir = scratch();
  r.out = dir + "/out";
  std::ofstream(dir + "/input.txt") << script;
  std::string command = "cd " + shellQuoted(BORVIK_DATA_DIR) + " && env BORVIK_HOST=headless BORVIK_OUT=" +
                        shellQuoted(r.out) + " BORVIK_INPUT=" + shellQuoted(dir + "/input.txt");
  for (const auto& [name, value] : env) command += " " + name + "=" + shellQuoted(value);
  command += " " + shellQuoted(std::string(BORVIK_BIN_DIR) + "/game") + " > " + shellQuoted(dir + "/stdout.txt") + " 2>&1";
  const int status = std::system(command.c_str());
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  collect(r);
  return r;
}

Result onPc(const std::string& script, const std::function<void()>& program, const Env& env) {
  Result r;
  const std::string dir = scratch();
  r.out = dir + "/out";
  std::ofstream(dir + "/input.txt") << script;
  const fs::path previous = fs::current_path();
  if (haveAssets()) fs::current_path(BORVIK_DATA_DIR);
  Env all{{"BORVIK_HOST", "headless"}, {"BORVIK_OUT", r.out}, {"BORVIK_INPUT", dir + "/input.txt"}};
  all.insert(all.end(), env.begin(), env.end());
  for (const auto& [name, value] : all) setenv(name.c_str(), value.c_str(), 1);
  char name[] = "game";
  char* argv[] = {name, nullptr};
  Program = program;
  r.exitCode = platform::run(1, argv, "game", programMain);
  for (const auto& [key, value] : all) unsetenv(key.c_str());
  fs::current_path(previous);
  collect(r);
  return r;
}

std::vector<uint8_t> pngIndices(const std::string& path) {
  std::vector<uint8_t> pixels;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return pixels;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
      const png_uint_32 width = png_get_image_width(png, info);
      const png_uint_32 height = png_get_image_height(png, info);
      pixels.resize(size_t(width) * height);
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels.data() + size_t(y) * width, nullptr);
    }
  } else {
    pixels.clear();
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return pixels;
}

std::vector<uint8_t> ffmpegIndices(const std::string& picture) {
  static std::map<std::string, std::vector<uint8_t>> decoded;
  if (auto it = decoded.find(picture); it != decoded.end()) return it->second;
  const std::string command = "ffmpeg -v error -f image2 -c:v pcx -i " + shellQuoted(assetPath(picture)) +
                              " -f rawvideo -pix_fmt pal8 - 2>/dev/null";
  std::vector<uint8_t> bytes;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  pclose(pipe);
  if (bytes.size() > 64000) bytes.resize(64000);  // the palette follows the indices
  return decoded[picture] = bytes;
}

double retraceMs(int64_t k) { return double(k * 449 + 412) * 800.0 / 25175000.0 * 1000.0; }

int64_t retraceAtOrAfter(double t) {
  int64_t k = int64_t(std::floor(t / kRefreshMs)) - 1;
  while (retraceMs(k) < t) ++k;
  return k;
}

}  // namespace gamerun
