// The summary of a run: a reporter that keeps every benchmark's result, and the table of ratios against the peers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace bench {

namespace {

struct Result {
  double secondsPerIteration = 0;
  bool fromMedian = false;
  std::map<std::string, double> counters;
};

std::vector<Row> Rows;
std::map<std::string, Result> Results;

// Google Benchmark hands its results to a reporter: this one prints them as
// the console reporter does and keeps them for the table.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A benchmark run in repetitions counts by the median of its repetitions.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!(run.run_type == Run::RT_Iteration || median) || run.iterations == 0) continue;
      // Keyed by the name it was registered under, without the suffixes of its options.
      Result& r = Results[run.run_name.function_name];
      if (r.fromMedian && !median) continue;
      r.fromMedian = median;
      r.secondsPerIteration = run.real_accumulated_time / double(run.iterations);
      for (const auto& [name, counter] : run.counters) r.counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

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

std::string number(const char* format, double v) {
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

struct Line {
  std::string title, ours, peer, ratio, target, met;
};

Line evaluate(const Row& row) {
  Line line{row.title, "not run", "not run", "-", "", "no"};
  const char* sign = row.compare == Compare::AtMost ? "<= " : ">= ";
  const char* format = row.percent ? "%.2f %%" : row.compare == Compare::AtLeast ? "%.0f x" : "%.2f";
  const double scale = row.percent ? 100 : 1;
  line.target = sign + number(row.percent ? "%.0f %%" : row.compare == Compare::AtLeast ? "%.0f x" : "%.2f",
                              row.target * scale);
  const auto ours = Results.find(row.ours);
  if (ours == Results.end()) return line;
  double ratio = 0;
  if (!row.peer.empty()) {
    const auto peer = Results.find(row.peer);
    const double oursPerItem = ours->second.secondsPerIteration / row.oursItems;
    line.ours = duration(oursPerItem) + " / " + row.item;
    if (peer == Results.end()) return line;
    const double peerPerItem = peer->second.secondsPerIteration / row.peerItems;
    line.peer = duration(peerPerItem) + " / " + row.item;
    ratio = oursPerItem / peerPerItem;
  } else {
    const auto counter = ours->second.counters.find(row.counter);
    if (counter == ours->second.counters.end() || counter->second < 0) return line;
    line.peer = row.peerText;
    if (row.compare == Compare::AtLeast) {
      // A counter of ours (say virtual seconds) over the wall time it took.
      ratio = counter->second / ours->second.secondsPerIteration;
      line.ours = duration(1 / ratio) + " / " + row.item;
    } else {
      // The counter is itself the share of the wall time.
      ratio = counter->second;
      line.ours = duration(ratio) + " / " + row.item;
    }
  }
  line.ratio = number(format, ratio * scale);
  const bool met = row.compare == Compare::AtMost ? ratio <= row.target : ratio >= row.target;
  line.met = met ? "yes" : "no";
  return line;
}

}  // namespace

void addRow(const Row& row) { Rows.push_back(row); }

void runBenchmarks() {
  KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

void printSummary() {
  std::vector<Line> lines = {{"benchmark", "ours per item", "peer per item", "ratio", "target", "met"}};
  for (const Row& row : Rows) lines.push_back(evaluate(row));
  size_t width[6] = {};
  for (const Line& l : lines) {
    const std::string* cells[6] = {&l.title, &l.ours, &l.peer, &l.ratio, &l.target, &l.met};
    for (int i = 0; i < 6; ++i) width[i] = std::max(width[i], cells[i]->size());
  }
  std::printf("\n");
  for (size_t n = 0; n < lines.size(); ++n) {
    const Line& l = lines[n];
    const std::string* cells[6] = {&l.title, &l.ours, &l.peer, &l.ratio, &l.target, &l.met};
    std::printf("|");
    for (int i = 0; i < 6; ++i) std::printf(" %-*s |", int(width[i]), cells[i]->c_str());
    std::printf("\n");
    if (n == 0) {
      std::printf("|");
      for (int i = 0; i < 6; ++i) std::printf("%s|", std::string(width[i] + 2, '-').c_str());
      std::printf("\n");
    }
  }
}

}  // namespace bench
