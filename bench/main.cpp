// SPDX-License-Identifier: GPL-2.0-or-later
// borvik-bench: times the decoders, the room's frame and whole runs of the game next to their peers, then prints one table.
//
// Usage: borvik-bench [--no-window] [Google Benchmark options]
//   --no-window  leaves out the window rows (the window host and DOSBox under Xvfb), which take minutes of wall time
//   --benchmark_repetitions=N  pairs a row (and runs of the headless game; default 15)
//   --benchmark_min_time=S     seconds each side of a pair runs for (default 0.1)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

// The long animation: shapes moving for this many pictures, at the closing animation's own speed.
constexpr int kLongAnimationPictures = 300;
constexpr int kLongAnimationSpeed = 5;

// The video-like animation: a scene of this many pictures with cuts, fades, a pan and grain.
constexpr int kVideoAnimationPictures = 240;

int benchMain(int argc, char** argv) {
  bool withWindow = true;
  // Ours and the peer take turns within each pair (see summary.cpp), so the
  // repetition count and minimum time are the pairs' own; Google Benchmark runs
  // each row once.
  bench::PairOptions options;
  std::vector<char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--no-window") == 0)
      withWindow = false;
    else if (std::strncmp(a, "--benchmark_repetitions=", 24) == 0)
      options.pairs = std::max(1, std::atoi(a + 24));
    else if (std::strncmp(a, "--benchmark_min_time=", 21) == 0)
      options.minTimeS = std::max(1e-4, std::atof(a + 21));  // "0.5" or "0.5s"
    else
      args.push_back(argv[i]);
  }
  bench::setPairOptions(options);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  char scratchTemplate[] = "/tmp/borvik-bench-XXXXXX";
  const char* scratchDir = mkdtemp(scratchTemplate);
  if (!scratchDir) {
    std::perror("borvik-bench: scratch folder");
    return 1;
  }
  const std::string scratch = scratchDir;
  std::printf("Making the long animation (%d pictures) and the video-like one (%d) ...\n", kLongAnimationPictures,
              kVideoAnimationPictures);
  const std::vector<bench::Animation> animations = {
      bench::readAnimation(bench::dataDir() + "/h1.rvd", "h1.rvd"),
      bench::readAnimation(bench::makeLongAnimation(scratch + "/long", kLongAnimationPictures, kLongAnimationSpeed),
                           "long.fli"),
      bench::readAnimation(bench::makeVideoAnimation(scratch + "/video", kVideoAnimationPictures, kLongAnimationSpeed),
                           "video.fli")};
  bench::onpc::registerBenchmarks(animations, bench::pictureNames());
  bench::programs::registerBenchmarks(scratch, scratch + "/long/long.fli", int(animations[1].frames.size()));
  bench::rewind::registerBenchmarks(scratch);
  bench::window::registerBenchmarks(withWindow, scratch);

  const int code = bench::onpc::run(bench::runBenchmarks);
  bench::printSummary();
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return benchMain(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "borvik-bench: %s\n", e.what());
    return 1;
  }
}
