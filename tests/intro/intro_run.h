// Test support for the intro and the launcher: fixture files, headless runs, traces, screenshots.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/headless_run.h"

namespace introtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// --- Files ------------------------------------------------------------------------

inline Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
inline void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh scratch folder under the test's temporary directory.
inline fs::path scratch(const std::string& name) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      (fs::path(base && *base ? base : "/tmp") / ("borvik-" + name + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// --- Fixture pictures and sprites -------------------------------------------------

// An indexed 320 x 200 picture and its 8-bit palette.
struct Picture {
  Bytes pixels = Bytes(kWidth * kHeight);
  Bytes palette = Bytes(768);
};

// Encodes a picture in the 256-colour PCX layout: stride 320 and 200 rows in
// the words at 12 and 14, one plane, 320 bytes a line, runs of up to 63.
inline Bytes encodePicture(const Picture& p) {
  Bytes out(128, 0);
  out[0] = 10, out[1] = 5, out[2] = 1, out[3] = 8;
  auto put16 = [&](int at, int v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
  put16(8, kWidth - 1), put16(10, kHeight - 1), put16(12, kWidth), put16(14, kHeight);
  out[65] = 1, put16(66, kWidth), put16(68, 1);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = &p.pixels[y * kWidth];
    for (int x = 0; x < kWidth;) {
      int run = 1;
      while (x + run < kWidth && run < 63 && row[x + run] == row[x]) ++run;
      if (run > 1 || row[x] >= 192) out.push_back(uint8_t(192 + run));
      out.push_back(row[x]);
      x += run;
    }
  }
  out.push_back(12);
  out.insert(out.end(), p.palette.begin(), p.palette.end());
  return out;
}

// A sprite frame: width, height and pixels (0 transparent).
struct Frame {
  int width = 0, height = 0;
  Bytes pixels;
};

inline Bytes encodeSprites(const std::vector<Frame>& frames) {
  Bytes out;
  auto put16 = [&](int v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
  for (const Frame& f : frames) {
    put16(4 + f.width * f.height);
    put16(f.width), put16(f.height);
    out.insert(out.end(), f.pixels.begin(), f.pixels.end());
  }
  return out;
}

// Reads the frames of a sprite file (a stray byte at the end is ignored).
inline std::vector<Frame> decodeSprites(const Bytes& file) {
  std::vector<Frame> frames;
  size_t at = 0;
  auto get16 = [&](size_t p) { return int(file[p] | file[p + 1] << 8); };
  while (at + 6 <= file.size()) {
    Frame f{get16(at + 2), get16(at + 4), {}};
    const size_t length = size_t(get16(at));
    if (at + 6 + size_t(f.width * f.height) > file.size()) break;
    f.pixels.assign(file.begin() + long(at + 6),
                    file.begin() + long(at + 6 + size_t(f.width * f.height)));
    frames.push_back(std::move(f));
    at += 2 + length;
  }
  return frames;
}

// Frames of one colour each (200 + 10 x set + frame), with every fourth pixel
// on a diagonal transparent.
inline Frame fixtureFrame(int set, int frame, int width, int height) {
  Frame f{width, height, Bytes(size_t(width * height))};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      f.pixels[size_t(y * width + x)] = (x + y) % 4 == 0 ? 0 : uint8_t(200 + 10 * set + frame);
  return f;
}

// The intro's seven files: pictures with stripes of runs, and the figures in
// sizes that the scene's edges cut: set 1 12 x 10, set 2 90 x 20, set 3 16 x 8, set 4 20 x 30.
inline void writeFixtureSet(const fs::path& dir) {
  auto picture = [](int seed) {
    Picture p;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        p.pixels[size_t(y * kWidth + x)] = uint8_t((x / 5 + y / 3 * 7 + seed) % 199 + 1);
    for (int n = 0; n < 768; ++n) p.palette[size_t(n)] = uint8_t((n * 37 + seed * 11) % 256);
    return encodePicture(p);
  };
  writeBytes(dir / "lumora6.rvd", picture(1));
  writeBytes(dir / "lumora1.rvd", picture(2));
  writeBytes(dir / "lumora7.rvd", picture(3));
  const struct {
    const char* name;
    int set, frames, width, height;
  } sets[] = {{"lumora4.rvd", 1, 3, 12, 10},
              {"lumora5.rvd", 2, 5, 90, 20},
              {"lumora3.rvd", 3, 2, 16, 8},
              {"lumora2.rvd", 4, 1, 20, 30}};
  for (const auto& s : sets) {
    std::vector<Frame> frames;
    for (int n = 1; n <= s.frames; ++n) frames.push_back(fixtureFrame(s.set, n, s.width, s.height));
    writeBytes(dir / s.name, encodeSprites(frames));
  }
}

// The pixel indices of a picture file, decoded by ImageMagick: a copy with a
// grey ramp as its palette decodes to grey levels equal to the indices.
inline Bytes decodePictureIndices(const fs::path& file, const fs::path& work) {
  Bytes bytes = readBytes(file);
  for (int n = 0; n < 768; ++n) bytes[bytes.size() - 768 + size_t(n)] = uint8_t(n / 3);
  const fs::path copy = work / "ramp.pcx", out = work / "ramp.gray";
  writeBytes(copy, bytes);
  const std::string command =
      "convert pcx:'" + copy.string() + "' -depth 8 gray:'" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return readBytes(out);
}

// --- Running a program --------------------------------------------------------------

// One trace line: its fields as raw text (strings without their quotes).
struct Event {
  double t = 0;
  std::string ev;
  std::map<std::string, std::string> fields;
  std::string operator[](const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  }
};

// Reads the flat JSON objects of trace.jsonl (escapes are kept as written).
inline std::vector<Event> readTrace(const fs::path& path) {
  std::vector<Event> events;
  std::istringstream in(readText(path));
  for (std::string line; std::getline(in, line);) {
    Event e;
    size_t at = 0;
    while ((at = line.find('"', at)) != std::string::npos) {
      const size_t keyEnd = line.find('"', at + 1);
      const std::string key = line.substr(at + 1, keyEnd - at - 1);
      size_t v = line.find(':', keyEnd) + 1;
      std::string value;
      if (line[v] == '"') {
        size_t end = v + 1;
        while (line[end] != '"') end += line[end] == '\\' ? 2 : 1;
        value = line.substr(v + 1, end - v - 1);
        at = end + 1;
      } else {
        size_t end = line.find_first_of(",}", v);
        value = line.substr(v, end - v);
        at = end;
      }
      e.fields[key] = value;
    }
    e.t = std::atof(e["t"].c_str());
    e.ev = e["ev"];
    events.push_back(std::move(e));
  }
  return events;
}

struct RunResult {
  int exitCode = -1;
  fs::path out;
  std::vector<Event> trace;
  std::string finalText;
  std::vector<const Event*> events(const std::string& ev) const {
    std::vector<const Event*> found;
    for (const Event& e : trace)
      if (e.ev == ev) found.push_back(&e);
    return found;
  }
  std::vector<std::string> opened() const {
    std::vector<std::string> names;
    for (const Event* e : events("open")) names.push_back(e->fields.at("name"));
    return names;
  }
};

// Starts a program with arguments and extra settings in a folder; returns its exit code.
inline int spawnIn(const fs::path& dir, const fs::path& program,
                   const std::vector<std::string>& args, const Env& env) {
  return headless::spawnAndWait(program, args, dir, env).exitCode;
}

// Runs bin/intro headless in dataDir with an input script; outputs in dataDir/out-<tag>.
inline RunResult runIntro(const fs::path& dataDir, const std::string& tag,
                          const std::string& script = "", Env env = {}) {
  RunResult r;
  r.out = dataDir / ("out-" + tag);
  fs::create_directories(r.out);
  env.emplace_back("BORVIK_HOST", "headless");
  env.emplace_back("BORVIK_OUT", r.out.string());
  if (!script.empty()) {
    writeText(r.out / "input.txt", script);
    env.emplace_back("BORVIK_INPUT", (r.out / "input.txt").string());
  }
  r.exitCode = spawnIn(dataDir, fs::path(BORVIK_BIN_DIR) / "intro", {}, env);
  r.trace = readTrace(r.out / "trace.jsonl");
  r.finalText = readText(r.out / "final.txt");
  return r;
}

// --- Screenshots -----------------------------------------------------------------------

// An 8-bit palette PNG: its indices and its palette (8-bit values).
struct IndexedPng {
  int width = 0, height = 0;
  Bytes indices;
  Bytes palette;
};

inline IndexedPng readIndexedPng(const fs::path& path) {
  IndexedPng image;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return image;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_bit_depth(png, info) == 8) {
      image.width = int(png_get_image_width(png, info));
      image.height = int(png_get_image_height(png, info));
      png_bytepp rows = png_get_rows(png, info);
      for (int y = 0; y < image.height; ++y)
        image.indices.insert(image.indices.end(), rows[y], rows[y] + image.width);
      png_colorp colours = nullptr;
      int count = 0;
      png_get_PLTE(png, info, &colours, &count);
      for (int n = 0; n < count; ++n)
        image.palette.insert(image.palette.end(),
                             {colours[n].red, colours[n].green, colours[n].blue});
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return image;
}

}  // namespace introtest
