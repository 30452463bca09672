// SPDX-License-Identifier: GPL-2.0-or-later
// Test support: scratch folders, headless runs of fliplay and of in-process programs.
#include "pc_run.h"

#include <filesystem>
#include <fstream>

#include "on_pc.h"

namespace pcrun {

namespace fs = std::filesystem;

namespace {

// Needs r.dir set and the program ended, since it reads the files the run left in dir/out.
void collect(Result& r) {
  r.trace = readTrace(r.dir + "/out/trace.jsonl");
  r.finalText = readText(r.dir + "/out/final.txt");
}

// The settings of a headless run in dir, outputs in dir/out, with the input
// script (when there is one) in dir/input.txt, then env.
Env runSettings(const std::string& dir, const Env& env, const std::string& inputScript) {
  Env all{{"BORVIK_HOST", "headless"}, {"BORVIK_OUT", "out"}};
  if (!inputScript.empty()) {
    // The temporary stream closes at the end of this statement, so the script is fully on disk
    // before the program starts.
    std::ofstream(dir + "/input.txt") << inputScript;
    all.push_back({"BORVIK_INPUT", "input.txt"});
  }
  // The caller's pairs go last, and a name already set above is repeated, not replaced.
  all.insert(all.end(), env.begin(), env.end());
  return all;
}

}  // namespace

// The mode is compared as decimal text, so mode 13h is asked for as 19.
std::vector<double> Result::modeTimes(int mode) const {
  std::vector<double> times;
  for (const Event& e : trace)
    if (e.ev == "mode" && e["mode"] == std::to_string(mode)) times.push_back(e.t);
  return times;
}

// Text is joined across events before it is split: "ab" then "c\nd" gives "abc" and "d". Blank
// lines are kept as empty strings.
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
  // An unfinished last line still counts, while a closing newline adds no empty entry.
  if (!current.empty()) out.push_back(current);
  return out;
}

std::vector<const Event*> Result::events(const std::string& ev) const { return support::eventsOf(trace, ev); }

std::string scratch(const std::vector<std::pair<std::string, fli::Bytes>>& files) {
  const fs::path dir = headless::scratch("anim-test");
  // collect() later looks for the outputs in this folder.
  fs::create_directories(dir / "out");
  for (const auto& [name, bytes] : files) headless::writeBytes(dir / name, bytes);
  return dir.string();
}

Result fliplay(const std::string& dir, const std::vector<std::string>& args, const Env& env,
               const std::string& inputScript) {
  const Env all = runSettings(dir, env, inputScript);
  Result r;
  r.dir = dir;
  const fs::path output = fs::path(dir) / "stdout.txt";
  r.exitCode = headless::spawnAndWait(fs::path(BORVIK_BIN_DIR) / "fliplay", args, dir, all, output, output).exitCode;
  r.stdoutText = readText(output.string());
  collect(r);
  return r;
}

Result onPc(const std::string& dir, const std::vector<std::string>& args, const Env& env,
            const std::string& inputScript, std::function<void()> program) {
  const Env all = runSettings(dir, env, inputScript);
  Result r;
  r.dir = dir;
  // Nothing is captured to stdout.txt here, so stdoutText stays empty, unlike after fliplay().
  r.exitCode = headless::runInProcess(dir, "anim-test", args, all, std::move(program));
  collect(r);
  return r;
}

// The timer runs at 1193182 Hz, so 325 units last 325 * 256 * 1000 / 1193182, about 69.73 ms.
double fineUnitsMs(double units) { return units * 256.0 * 1000.0 / 1193182.0; }

}  // namespace pcrun
