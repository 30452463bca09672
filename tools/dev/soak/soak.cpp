// SPDX-License-Identifier: GPL-2.0-or-later
// soak: plays the game headless for a long stretch of virtual time with seeded random keys, and reports what it saw.
//
// Usage: soak [--minutes M] [--seed S] [--out DIR] [--no-audit]
//
// The keys come from a fixed seed: arrows, Insert, Enter, space, y and a few
// that do nothing, from a few milliseconds to a fifth of a second apart, now
// and then a held key or a dash of Right taps across a room. The whole stretch
// is one run of bin/game, unless the game is won before the time is up: the
// next run then plays on with the next seed. Each run is repeated by
// bin/soak-game, the same game with its heap audited at every room: the two
// traces must be the same byte for byte and every audit line balanced. The
// figures go to the standard output and, as name=value lines, to DIR/summary.txt.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "tools/support/files.h"
#include "tools/support/spawn.h"
#include "tools/support/trace.h"

namespace {

namespace fs = std::filesystem;

// splitmix64: a small generator whose sequence is the same on every host.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return next() % n; }
};

struct WeightedKey {
  const char* key;
  int weight;
};
// Mostly the room's keys, drifting right so that the hero gets about the ring;
// Enter and the arrows steer the menus; y answers the prompt. No n: at the
// prompt it would end the program, and the soak is one long run.
// Now and then a dash of Right taps carries the hero across a room.
constexpr WeightedKey kKeys[] = {{"right", 40}, {"left", 8},  {"insert", 10}, {"up", 4}, {"down", 4}, {"enter", 8},
                                 {"y", 9},      {"space", 2}, {"H", 1},       {"P", 1},  {"esc", 1},  {"a", 1}};

std::string randomScript(uint64_t seed, uint64_t untilMs) {
  Random rng{seed};
  int total = 0;
  for (const WeightedKey& k : kKeys) total += k.weight;
  std::ostringstream s;
  s << "# seeded random play, seed " << seed << "\n500 space\n";
  for (uint64_t t = 500; t < untilMs;) {
    // Gaps: mostly a frame to a fifth of a second, sometimes a burst a few ms apart.
    t += rng.below(8) == 0 ? 2 + rng.below(10) : 15 + rng.below(200);
    int pick = int(rng.below(uint64_t(total)));
    const WeightedKey* key = kKeys;
    while (pick >= key->weight) pick -= (key++)->weight;
    if (rng.below(30) == 0) {
      // A dash: Right a frame apart, far enough to cross a room.
      for (int i = 0; i < 32; ++i, t += 15) s << t << " right\n";
    } else if (rng.below(40) == 0) {
      s << t << " hold " << key->key << " " << 300 + rng.below(1500) << "\n";
    } else {
      s << t << " " << key->key << "\n";
    }
  }
  return s.str();
}

constexpr int kTimedOut = 124;  // the headless run's exit code at BORVIK_TIMEOUT_MS

// Runs a program of the build in folder with the settings, its standard output dropped.
support::Ended spawn(const fs::path& program, const fs::path& folder, const support::Env& settings) {
  support::Launch launch;
  launch.program = program;
  launch.folder = folder;
  launch.env = settings;
  launch.dropBorvikSettings = true;
  launch.stdoutPath = "/dev/null";
  return support::run(launch);
}

// What a trace shows of the play: rooms entered (the hero's sprite file is
// opened once a room), prompts, new games (a room entered after a prompt),
// stops of any kind.
struct Play {
  double virtualMs = 0;
  int rooms = 0;
  std::set<std::string> roomPictures;
  int prompts = 0;
  int newGames = 0;
  int endings = 0;
  int stops = 0;  // failure texts
  int exitCode = -1;
  uintmax_t traceBytes = 0;
};

Play readPlay(const fs::path& trace) {
  static const std::set<std::string> kRoomPictures = {"kel13.kel", "kel8.kel", "kel7.kel", "kel10.kel",
                                                      "kel9.kel",  "kel6.kel", "kel4.kel"};
  Play p;
  bool promptShown = false;
  for (const support::TraceEvent& e : support::readTrace(trace)) {
    p.virtualMs = e.t;
    if (e.ev == "open") {
      const std::string name = e["name"];
      if (name == "kel15.kel") {
        ++p.rooms;
        if (promptShown) ++p.newGames;
        promptShown = false;
      }
      if (kRoomPictures.count(name)) p.roomPictures.insert(name);
      if (name == "h1.rvd") ++p.endings;
    } else if (e.ev == "text") {
      const std::string s = e["s"];
      if (s.find("New Borvik(Y/N)?") != std::string::npos) {
        ++p.prompts;
        promptShown = true;
      }
      for (const char* mark : {"Runtime error", "ERROR!", "Not enough", "Reading error", "File not found"})
        if (s.find(mark) != std::string::npos) ++p.stops;
    } else if (e.ev == "exit") {
      p.exitCode = e.number("code");
    }
  }
  std::error_code ignored;
  p.traceBytes = fs::file_size(trace, ignored);
  return p;
}

struct Audit {
  int checks = 0;
  int unbalanced = 0;
};

Audit readAudit(const fs::path& log) {
  Audit a;
  const std::string text = support::readText(log);
  for (platform::fileio::TextLines lines(text); lines.next();) {
    ++a.checks;
    if (lines.line().find("UNBALANCED") != std::string_view::npos) {
      ++a.unbalanced;
      std::fprintf(stderr, "heap: %.*s\n", int(lines.line().size()), lines.line().data());
    }
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 60;
  uint64_t seed = 1;
  fs::path out;
  bool audit = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--minutes" && i + 1 < argc) {
      minutes = std::stod(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = std::stoull(argv[++i]);
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--no-audit") {
      audit = false;
    } else {
      std::fprintf(stderr, "Usage: soak [--minutes M] [--seed S] [--out DIR] [--no-audit]\n");
      return 2;
    }
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path data = BORVIK_DATA_DIR;
  if (out.empty()) out = fs::temp_directory_path() / ("soak-" + std::to_string(getpid()));
  fs::create_directories(out);

  const uint64_t totalMs = uint64_t(minutes * 60000);
  uint64_t playedMs = 0;
  Play all;
  Audit heap;
  int runs = 0, mismatches = 0, crashes = 0;
  long peakRssKb = 0;
  double wallSeconds = 0;
  while (playedMs < totalMs) {
    const uint64_t leftMs = totalMs - playedMs;
    const fs::path run = out / ("run-" + std::to_string(++runs));
    fs::create_directories(run);
    std::ofstream(run / "input.txt") << randomScript(seed + uint64_t(runs) - 1, leftMs);
    const support::Env settings{{"BORVIK_HOST", "headless"},
                                {"BORVIK_INPUT", (run / "input.txt").string()},
                                {"BORVIK_TIMEOUT_MS", std::to_string(leftMs)}};
    support::Env gameSettings = settings;
    gameSettings.emplace_back("BORVIK_OUT", (run / "game").string());
    const support::Ended game = spawn(bin / "game", data, gameSettings);
    const Play p = readPlay(run / "game" / "trace.jsonl");
    peakRssKb = std::max(peakRssKb, game.peakRssKb);
    wallSeconds += game.wallSeconds;
    crashes += game.exitCode != 0 && game.exitCode != kTimedOut;
    playedMs += uint64_t(p.virtualMs) + 1;
    all.virtualMs += p.virtualMs;
    all.rooms += p.rooms;
    all.roomPictures.insert(p.roomPictures.begin(), p.roomPictures.end());
    all.prompts += p.prompts;
    all.newGames += p.newGames;
    all.endings += p.endings;
    all.stops += p.stops;
    all.traceBytes += p.traceBytes;
    std::printf("run %d: seed %llu, exit %d, %.1f virtual s in %.2f s, %d rooms, %d prompts, %d new games\n", runs,
                (unsigned long long)(seed + uint64_t(runs) - 1), game.exitCode, p.virtualMs / 1000, game.wallSeconds,
                p.rooms, p.prompts, p.newGames);
    if (game.exitCode != 0 && game.exitCode != kTimedOut) break;  // the run stopped: look at its outputs
    if (audit) {
      support::Env auditSettings = settings;
      auditSettings.emplace_back("BORVIK_OUT", (run / "audit").string());
      auditSettings.emplace_back("SOAK_HEAP_LOG", (run / "heap.log").string());
      const support::Ended audited = spawn(bin / "soak-game", data, auditSettings);
      const Audit a = readAudit(run / "heap.log");
      heap.checks += a.checks;
      heap.unbalanced += a.unbalanced;
      const bool same = audited.exitCode == game.exitCode &&
                        support::sameFile(run / "game" / "trace.jsonl", run / "audit" / "trace.jsonl");
      mismatches += !same;
      if (!same) std::fprintf(stderr, "run %d: the audited game's trace differs from the game's\n", runs);
      fs::remove(run / "audit" / "speaker.wav");
    }
    fs::remove(run / "game" / "speaker.wav");  // a minute of it is 5.8 MB
  }

  const double virtualMinutes = all.virtualMs / 60000;
  std::ostringstream summary;
  summary << "runs=" << runs << "\nvirtual_minutes=" << virtualMinutes << "\nwall_seconds=" << wallSeconds
          << "\nrooms=" << all.rooms << "\ndistinct_rooms=" << all.roomPictures.size() << "\nprompts=" << all.prompts
          << "\nnew_games=" << all.newGames << "\nendings=" << all.endings << "\nstops=" << all.stops
          << "\ncrashes=" << crashes << "\npeak_rss_kb=" << peakRssKb << "\ntrace_bytes=" << all.traceBytes
          << "\ntrace_bytes_per_virtual_minute=" << uintmax_t(double(all.traceBytes) / std::max(virtualMinutes, 1e-9))
          << "\nheap_checks=" << heap.checks << "\nheap_unbalanced=" << heap.unbalanced
          << "\ntrace_mismatches=" << mismatches << "\n";
  std::ofstream(out / "summary.txt") << summary.str();
  std::printf("%s", summary.str().c_str());
  return crashes == 0 && heap.unbalanced == 0 && mismatches == 0 && all.stops == 0 ? 0 : 1;
}
