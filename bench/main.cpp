// borvik-bench: times the decoders, the room's frame and whole runs of the game next to their peers, then prints one table.
//
// Usage: borvik-bench [--no-window] [Google Benchmark options]
//   --no-window  leaves out the window host's CPU share, which takes about half a minute of wall time
#include <benchmark/benchmark.h>
#include <stdlib.h>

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

bool haveXvfbRun() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

int benchMain(int argc, char** argv) {
  bool withWindow = true;
  // Repetitions of ours and of the peers take turns in a random order, so
  // that both see the same state of a shared, noisy machine. A later option
  // on the command line may turn it off.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args = {argv[0], interleave};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-window") == 0)
      withWindow = false;
    else
      args.push_back(argv[i]);
  }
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
  std::printf("Making the long animation (%d pictures) ...\n", kLongAnimationPictures);
  const std::vector<bench::Animation> animations = {
      bench::readAnimation(bench::dataDir() + "/h1.rvd", "h1.rvd"),
      bench::readAnimation(bench::makeLongAnimation(scratch + "/long", kLongAnimationPictures, kLongAnimationSpeed),
                           "long.fli")};
  bench::onpc::registerBenchmarks(animations, bench::pictureNames());
  if (withWindow && !haveXvfbRun()) {
    std::printf("no xvfb-run: the window host's CPU share is left out\n");
    withWindow = false;
  }
  bench::programs::registerBenchmarks(withWindow, std::filesystem::read_symlink("/proc/self/exe").string(), scratch);

  const int code = bench::onpc::run(bench::runBenchmarks);
  bench::printSummary();
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--window-probe") == 0) return bench::programs::windowProbe(argc, argv);
  try {
    return benchMain(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "borvik-bench: %s\n", e.what());
    return 1;
  }
}
