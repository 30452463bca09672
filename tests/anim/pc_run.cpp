// Test support: scratch folders, headless runs of fliplay and of in-process programs.
#include "pc_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pc.h"

namespace pcrun {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void collect(Result& r) {
  r.trace = readTrace(r.dir + "/out/trace.jsonl");
  r.finalText = readText(r.dir + "/out/final.txt");
}

void writeScript(const std::string& dir, const std::string& script) {
  std::ofstream(dir + "/input.txt") << script;
}

// Scratch folders of this process, removed when it ends.
struct ScratchFolders {
  std::vector<fs::path> paths;
  ~ScratchFolders() {
    std::error_code ignored;
    for (const fs::path& p : paths) fs::remove_all(p, ignored);
  }
};
ScratchFolders Scratch;

std::function<void()> Program;
void programMain() { Program(); }

}  // namespace

std::vector<double> Result::modeTimes(int mode) const {
  std::vector<double> times;
  for (const Event& e : trace)
    if (e.ev == "mode" && e["mode"] == std::to_string(mode)) times.push_back(e.t);
  return times;
}

std::vector<std::string> Result::lines() const {
  std::vector<std::string> out;
  std::string current;
  for (const Event& e : trace) {
    if (e.ev != "text") continue;
    for (char c : e["s"]) {
      if (c == '\n') {
        out.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

std::vector<const Event*> Result::events(const std::string& ev) const {
  std::vector<const Event*> out;
  for (const Event& e : trace)
    if (e.ev == ev) out.push_back(&e);
  return out;
}

std::string scratch(const std::vector<std::pair<std::string, fli::Bytes>>& files) {
  static int serial = 0;
  fs::path dir = fs::temp_directory_path() /
                 ("anim-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  Scratch.paths.push_back(dir);
  for (const auto& [name, bytes] : files)
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      std::streamsize(bytes.size()));
  return dir.string();
}

Result fliplay(const std::string& dir, const std::vector<std::string>& args, const Env& env,
               const std::string& inputScript) {
  std::string command = "cd " + quoted(dir) + " && env BORVIK_HOST=headless BORVIK_OUT=out";
  if (!inputScript.empty()) {
    writeScript(dir, inputScript);
    command += " BORVIK_INPUT=input.txt";
  }
  for (const auto& [name, value] : env) command += " " + name + "=" + quoted(value);
  command += " " + quoted(std::string(BORVIK_BIN_DIR) + "/fliplay");
  for (const std::string& a : args) command += " " + quoted(a);
  command += " > stdout.txt 2>&1";
  Result r;
  r.dir = dir;
  int status = std::system(command.c_str());
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.stdoutText = readText(dir + "/stdout.txt");
  collect(r);
  return r;
}

Result onPc(const std::string& dir, const std::vector<std::string>& args, const Env& env,
            const std::string& inputScript, std::function<void()> program) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  Env all{{"BORVIK_HOST", "headless"}, {"BORVIK_OUT", "out"}};
  if (!inputScript.empty()) {
    writeScript(dir, inputScript);
    all.push_back({"BORVIK_INPUT", "input.txt"});
  }
  all.insert(all.end(), env.begin(), env.end());
  for (const auto& [name, value] : all) setenv(name.c_str(), value.c_str(), 1);

  std::vector<std::string> words{"anim-test"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Program = std::move(program);
  Result r;
  r.dir = dir;
  r.exitCode = platform::run(int(words.size()), argv.data(), "anim-test", programMain);

  for (const auto& [name, value] : all) unsetenv(name.c_str());
  fs::current_path(previous);
  collect(r);
  return r;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fli::Bytes readBytes(const std::string& path) {
  std::string s = readText(path);
  return fli::Bytes(s.begin(), s.end());
}

double fineUnitsMs(double units) { return units * 256.0 * 1000.0 / 1193182.0; }

}  // namespace pcrun
