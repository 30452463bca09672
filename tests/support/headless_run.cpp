// Test support for whole runs: scratch folders, headless runs of the programs, a reader of their traces.
#include "headless_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

extern char** environ;

namespace headless {

namespace {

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

// A flat JSON object of the trace: strings unescaped, other values as written.
Event parseLine(const std::string& line) {
  Event e;
  size_t i = 0;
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
      } else if (c == 'r') {
        s += '\r';
      } else if (c == 't') {
        s += '\t';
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
  auto skip = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == ',' || line[i] == '{' || line[i] == '}' || line[i] == ':'))
      ++i;
  };
  for (skip(); i < line.size() && line[i] == '"'; skip()) {
    const std::string key = readString();
    skip();
    std::string value;
    if (i < line.size() && line[i] == '"') {
      value = readString();
    } else {
      const size_t start = i;
      for (int depth = 0; i < line.size(); ++i) {
        depth += line[i] == '[' ? 1 : line[i] == ']' ? -1 : 0;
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

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Scratch folders of this process, removed when it ends. Kept on the heap and
// made on first use, so they are there for any static object's run and
// outlive the static objects the exit destroys.
std::vector<fs::path>& scratches() {
  static std::vector<fs::path>* made = [] {
    auto* list = new std::vector<fs::path>;
    std::atexit([] {
      std::error_code ignored;
      for (const fs::path& p : scratches()) fs::remove_all(p, ignored);
    });
    return list;
  }();
  return *made;
}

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

std::string Result::text() const {
  std::string all;
  for (const Event& e : trace)
    if (e.ev == "text") all += e["s"];
  return all;
}

int Result::lastMode() const {
  int mode = 0;
  for (const Event& e : trace)
    if (e.ev == "mode") mode = std::stoi(e["mode"]);
  return mode;
}

double Result::firstOpen(const std::string& name) const {
  for (const Event& e : trace)
    if (e.ev == "open" && e["name"] == name) return e.t;
  return -1;
}

double Result::lastOpen(const std::string& name) const {
  double t = -1;
  for (const Event& e : trace)
    if (e.ev == "open" && e["name"] == name) t = e.t;
  return t;
}

double Result::textAt(const std::string& s) const {
  for (const Event& e : trace)
    if (e.ev == "text" && e["s"].find(s) != std::string::npos) return e.t;
  return -1;
}

fs::path dataDir() { return BORVIK_DATA_DIR; }

bool haveAssets() { return fs::exists(dataDir() / "kel13.kel") && fs::exists(dataDir() / "h1.rvd"); }

std::string assetPath(const std::string& name) { return (dataDir() / name).string(); }

fs::path scratch(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / ("borvik-" + name + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) std::abort();
  scratches().push_back(pattern);
  return pattern;
}

fs::path dataCopy() {
  const fs::path copy = scratch("data");
  for (const auto& entry : fs::directory_iterator(dataDir()))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), copy / entry.path().filename());
  return copy;
}

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<Event> readTrace(const fs::path& path) {
  std::vector<Event> events;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) events.push_back(parseLine(line));
  return events;
}

void readOutputs(Result& r) {
  const fs::path out = r.out;
  r.trace = readTrace(out / "trace.jsonl");
  std::error_code ignored;
  r.traceBytes = fs::file_size(out / "trace.jsonl", ignored);
  r.finalText = readText(out / "final.txt");
  std::ifstream attr(out / "final.attr");
  for (std::string line; std::getline(attr, line);) r.finalAttr.push_back(line);
}

Ended spawnAndWait(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder,
                   const Env& env, const fs::path& stdoutPath, const fs::path& stderrPath) {
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = name.rfind("BORVIK_", 0) == 0;
    for (const auto& [key, value] : env) replaced = replaced || name == key;
    if (!replaced) envText.emplace_back(entry);
  }
  for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
  std::vector<std::string> argText{program.string()};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : argText) argv.push_back(a.data());
  for (std::string& e : envText) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC;
  if (!stdoutPath.empty()) posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), kWriteFlags, 0644);
  if (!stderrPath.empty() && stderrPath == stdoutPath)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else if (!stderrPath.empty())
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), kWriteFlags, 0644);
  Ended ended;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended.peakRssKb = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  return ended;
}

Result runProgram(const std::string& program, const fs::path& folder, const std::string& script, const Env& env,
                  const std::vector<std::string>& args) {
  Result r;
  const fs::path dir = scratch("run");
  r.out = (dir / "out").string();
  std::ofstream(dir / "input.txt") << script;
  Env settings{{"BORVIK_HOST", "headless"}, {"BORVIK_OUT", r.out}, {"BORVIK_INPUT", (dir / "input.txt").string()}};
  settings.insert(settings.end(), env.begin(), env.end());
  const auto started = std::chrono::steady_clock::now();
  const Ended ended = spawnAndWait(fs::path(BORVIK_BIN_DIR) / program, args, folder, settings, dir / "stdout.txt",
                                   dir / "stdout.txt");
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  r.exitCode = ended.exitCode;
  r.peakRssKb = ended.peakRssKb;
  readOutputs(r);
  return r;
}

Result runGame(const std::string& script, const Env& env) { return runProgram("game", dataDir(), script, env); }

}  // namespace headless
