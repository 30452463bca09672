// SPDX-License-Identifier: GPL-2.0-or-later
// Paired runs of ours and a peer, the benchmarks of whole programs, and the table of ratios with their spread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace bench {

namespace {

// Registers benchmark bodies, runs them and prints a table that sets ours against the peer. Adding
// a row declares its table lines at once but only queues its body; runBenchmarks later runs the
// bodies, which leave their results through report, and printSummary joins declared lines with
// results. The title is the sole link between the two, so both must spell it alike. Options are
// read while bodies run, so they have to be set before runBenchmarks.
PairOptions Options;
std::vector<LineSpec> Lines;
std::map<std::string, Measured> Filled;

// Google Benchmark runs each row once; a row's own loop does the timing.
std::vector<std::pair<std::string, std::function<void()>>> Benchmarks;

using Clock = std::chrono::steady_clock;

// The clock is read before tidy runs, so clearing up after a turn never counts towards its time.
double secondsOf(const Side& side, int64_t iterations) {
  const auto start = Clock::now();
  side.run(iterations);
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (side.tidy) side.tidy();
  return s;
}

// Iterations for one turn of a side: doubled from one until a turn lasts the
// minimum time, then scaled to it (the calibration also warms the side up).
int64_t calibrate(const Side& side) {
  int64_t n = 1;
  for (;;) {
    const double s = secondsOf(side, n);
    if (s >= Options.minTimeS) return n;
    // From an eighth of the minimum on, the count is extrapolated with 5 % to spare and not timed
    // again: 8 iterations in 0.05 s against a minimum of 0.2 s give 8 * 4 * 1.05 = 33. Shorter
    // turns just double, which also keeps a reading of zero out of the division.
    if (s >= Options.minTimeS / 8) return std::max<int64_t>(n + 1, int64_t(double(n) * Options.minTimeS / s * 1.05));
    n *= 2;
  }
}

// Borrows its side from the row, which has to outlive the turns.
struct Turn {
  const Side* side;
  int64_t iterations;
  double perItemS = 0;
};

// Calibrates each side once, then times all sides in every pair, so each ratio compares turns
// taken close together.
void runPaired(const PairedRow& row) {
  std::vector<Turn> turns = {{&row.ours, calibrate(row.ours)}, {&row.peer, calibrate(row.peer)}};
  if (row.overhead) turns.push_back({&*row.overhead, calibrate(*row.overhead)});
  std::vector<double> ratios, ours, peer, overhead, overheadShare;
  for (int pair = 0; pair < Options.pairs; ++pair) {
    // Which side goes first alternates, so neither always follows the other.
    for (size_t k = 0; k < turns.size(); ++k) {
      // Only the running order flips: odd pairs go 2, 1, 0 with an overhead side. The slots stay
      // fixed, so turns[0] is still ours below.
      Turn& t = turns[pair % 2 == 0 ? k : turns.size() - 1 - k];
      t.perItemS = secondsOf(*t.side, t.iterations) / (double(t.iterations) * t.side->itemsPerIteration);
    }
    const double o = turns[0].perItemS;
    double p = turns[1].perItemS;
    ours.push_back(o);
    if (row.overhead) {
      overhead.push_back(turns[2].perItemS);
      // The share is taken of the peer's whole time, so it must come before the subtraction. With
      // ours 2 us, peer 10 us and overhead 4 us, the share is 0.4, the peer's net time 6 us and
      // the ratio 0.333.
      overheadShare.push_back(turns[2].perItemS / p);
      p -= turns[2].perItemS;
    }
    peer.push_back(p);
    // Noise can make the overhead exceed the peer's time; the huge ratio then counts against ours
    // instead of dividing by zero or turning negative.
    ratios.push_back(p > 0 ? o / p : 1e9);
    std::printf("  %s pair %2d: ours %s, peer %s%s, ratio %.3f\n", row.name.c_str(), pair + 1, duration(o).c_str(),
                duration(p).c_str(),
                row.overhead ? (" (after " + duration(turns[2].perItemS) + " of packet traffic)").c_str() : "",
                ratios.back());
  }
  report(row.title, {ratios, duration(spreadOf(ours).median) + " / " + row.item,
                     duration(spreadOf(peer).median) + " / " + row.item});
  if (row.overhead) {
    // Reported apart: the peer's traffic per item, and its share of the peer's whole time.
    report(row.overheadTitle,
           {overheadShare, duration(spreadOf(overhead).median) + " / " + row.item, "its share of the peer's time"});
  }
}

std::string number(const char* format, double v) {
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

struct Cells {
  std::string title, ours, peer, ratio, spread, count, target, met;
};

// A line without results keeps its "not run" cells. If it has a target, "met" is already "no" by
// then, so a skipped benchmark never passes.
Cells cellsOf(const LineSpec& spec) {
  const char* format = spec.percent ? "%.2f %%" : spec.atMost ? "%.2f" : "%.0f x";
  const double scale = spec.percent ? 100 : 1;
  Cells c{spec.title, "not run", "not run", "-", "-", "0", "-", "-"};
  if (spec.target > 0) {
    c.target = (spec.atMost ? "<= " : ">= ") + number(format, spec.target * scale);
    c.met = "no";
  }
  const auto found = Filled.find(spec.title);
  if (found == Filled.end() || found->second.ratios.empty()) return c;
  const Measured& m = found->second;
  const Spread s = spreadOf(m.ratios);
  c.ours = m.ours;
  c.peer = m.peer;
  c.ratio = number(format, s.median * scale);
  c.spread = number(format, s.min * scale) + " - " + number(format, s.max * scale);
  c.count = std::to_string(m.ratios.size());
  // Compares the unrounded median: 0.253 against a target of at most 0.25 prints as 0.25 and still
  // gives "no".
  if (spec.target > 0) c.met = (spec.atMost ? s.median <= spec.target : s.median >= spec.target) ? "yes" : "no";
  return c;
}

}  // namespace

void setPairOptions(const PairOptions& options) { Options = options; }
const PairOptions& pairOptions() { return Options; }

// Takes its own copy to sort, leaving the caller's order alone. An even count averages the middle
// two: 4, 1, 3, 2 gives median 2.5, min 1, max 4.
Spread spreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

// Negative times, possible for a peer net of overhead, fall through to nanoseconds.
std::string duration(double seconds) {
  char text[32];
  if (seconds >= 1)
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  else if (seconds >= 1e-3)
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  else if (seconds >= 1e-6)
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  else
    std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
  return text;
}

void declareLine(const LineSpec& line) { Lines.push_back(line); }
// A second report under the same title replaces the first, and one whose title was never declared
// is not printed.
void report(const std::string& title, const Measured& m) { Filled[title] = m; }

void addPairedRow(PairedRow row) {
  declareLine({row.title, true, row.target, false});
  if (row.overhead) declareLine({row.overheadTitle, true, 0, true});
  // Copied first because the capture below moves row away, and its name with it.
  const std::string name = row.name;
  Benchmarks.emplace_back(name, [row = std::move(row)] { runPaired(row); });
}

void addMeasured(const std::string& name, std::function<void()> measure) {
  Benchmarks.emplace_back(name, std::move(measure));
}

void runBenchmarks() {
  for (auto& [name, body] : Benchmarks) {
    // The lambda keeps a pointer into Benchmarks, so nothing may be added there until the run is
    // over.
    benchmark::RegisterBenchmark(name.c_str(),
                                 [body = &body](benchmark::State& state) {
                                   for (auto _ : state) (*body)();
                                 })
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
}

void printSummary() {
  std::vector<Cells> rows = {{"benchmark", "ours", "peer", "ratio (median)", "min - max", "n", "target", "met"}};
  for (const LineSpec& spec : Lines) rows.push_back(cellsOf(spec));
  constexpr int kColumns = 8;
  size_t width[kColumns] = {};
  auto cellsOfRow = [](const Cells& c) {
    return std::vector<const std::string*>{&c.title,  &c.ours,  &c.peer,   &c.ratio,
                                           &c.spread, &c.count, &c.target, &c.met};
  };
  for (const Cells& c : rows) {
    const auto cells = cellsOfRow(c);
    // The header is among the rows, so its labels widen columns too.
    for (int i = 0; i < kColumns; ++i) width[i] = std::max(width[i], cells[size_t(i)]->size());
  }
  std::printf("\n%d pairs a row of ours and a peer, %.2f s a turn\n\n", Options.pairs, Options.minTimeS);
  for (size_t n = 0; n < rows.size(); ++n) {
    const auto cells = cellsOfRow(rows[n]);
    std::printf("|");
    for (int i = 0; i < kColumns; ++i) std::printf(" %-*s |", int(width[i]), cells[size_t(i)]->c_str());
    std::printf("\n");
    if (n == 0) {
      std::printf("|");
      // Two extra dashes cover the spaces around each cell.
      for (int i = 0; i < kColumns; ++i) std::printf("%s|", std::string(width[i] + 2, '-').c_str());
      std::printf("\n");
    }
  }
}

}  // namespace bench
