// SPDX-License-Identifier: GPL-2.0-or-later
// Shared parts of borvik-bench: the inputs it times, the peers it times them against, and the summary table.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// --- Inputs (media.cpp) -------------------------------------------------------------

// Where the build keeps the programs and the generated asset set.
std::string binDir();
std::string dataDir();

Bytes readFile(const std::string& path);

// One frame of an animation file: where its 16-byte header begins, its size
// with the header, and its chunk count.
struct AnimationFrame {
  uint32_t offset;
  uint32_t size;
  uint16_t chunkCount;
};
struct Animation {
  std::string name;
  Bytes file;                          // the whole file; the first 128 bytes are its header
  std::vector<AnimationFrame> frames;  // every frame, the ring frame last
};
// Reads an animation and walks its frames; a frame that runs past the file ends the walk.
Animation readAnimation(const std::string& path, const std::string& name);

// Writes `frames` 320 x 200 palette PNGs of shapes moving over a striped
// ground into dir and encodes them with bin/assetkit at the given speed.
// Returns the animation's path.
std::string makeLongAnimation(const std::string& dir, int frames, int speed);

// Writes a video-like scene of `frames` pictures (see media.cpp) and encodes
// it the same way. Returns the animation's path.
std::string makeVideoAnimation(const std::string& dir, int frames, int speed);

// The picture files of the asset set, by name, in name order.
std::vector<std::string> pictureNames();

// --- Peers (peers.cpp) ------------------------------------------------------------------

// libavcodec's FLI decoder, fed the animation's header as extradata and each
// frame, header included, as one packet.
namespace fli {
struct Decoder;
// Opens a decoder on the animation's frames; with emptyFrames, on as many
// frames of a header and no chunks, which cost the decoder only its packet
// traffic (send, receive, the frame's reference and its palette's copy).
Decoder* open(const Animation& animation, bool emptyFrames);
// Decodes every frame of the animation in order.
void decodeAll(Decoder* d);
// Decodes every frame and hands each picture's 64,000 palette indices to check.
void decodeEach(Decoder* d, void (*check)(int frame, const uint8_t* indices, void* context), void* context);
void close(Decoder* d);
}  // namespace fli

// libavcodec's PCX decoder: on a picture file's bytes, or on the file itself
// (read whole, then decoded, as the game's reader opens and reads its file).
namespace pcx {
void open();
void decode(const Bytes& file);
void decodeFile(const std::string& path);
// The palette indices of the last picture decoded, row by row.
const uint8_t* lastIndices();
void close();
}  // namespace pcx

// --- Timed on the virtual PC (on_pc.cpp) -------------------------------------------------
namespace onpc {
// Registers the benchmarks that run inside the virtual PC: the frame decoder
// on each animation, the picture reader on the pictures, and the composition
// of a room's frame, each next to its peer.
void registerBenchmarks(const std::vector<Animation>& animations, const std::vector<std::string>& pictures);
// Runs body inside one headless run of the virtual PC, in the asset folder,
// after checking that ours and the peers decode the same pictures.
int run(void (*body)());
}  // namespace onpc

// --- Whole programs (programs.cpp, window.cpp) --------------------------------------------
namespace programs {
// The headless game on a scripted walk, as many runs as a row has pairs; and
// `assetkit animation decode` of the long animation (longFrames pictures)
// paired with ffmpeg's decode of it to PNG files, whole processes.
void registerBenchmarks(const std::string& scratch, const std::string& longAnimation, int longFrames);
// Starts bin/game in the asset folder with the settings given (our own BORVIK_
// settings are not passed on, its standard output is thrown away, its standard
// error goes to stderrPath when given); returns its process id.
pid_t startGame(const std::vector<std::pair<std::string, std::string>>& settings, const std::string& stderrPath = "");
// Virtual seconds of the last opening of a file in a trace; -1 when it was not opened.
double lastOpenSeconds(const std::string& tracePath, const std::string& name);
}  // namespace programs

namespace rewind {
// A rewind at the end of a whole won game (bin/borvik-rewind-cost), against
// its budget of 150 ms and against a headless run of the virtual time it re-runs.
void registerBenchmarks(const std::string& scratch);
}  // namespace rewind

namespace window {
// The game on the sdl host and three DOS programs of ours in DOSBox, under
// one Xvfb: CPU shares and peak memory. Without withWindow, or without Xvfb or
// dosbox (it says which to install), the lines read "not run".
void registerBenchmarks(bool withWindow, const std::string& scratch);
}  // namespace window

// --- Paired runs and the summary table (summary.cpp) ---------------------------------------

// How long each side of a pair runs and how many pairs a row takes:
// --benchmark_min_time and --benchmark_repetitions of the command line.
struct PairOptions {
  int pairs = 15;
  double minTimeS = 0.1;
};
void setPairOptions(const PairOptions& options);
const PairOptions& pairOptions();

// One side of a pair: runs its work `iterations` times; each iteration is
// itemsPerIteration items (frames, pictures, ...). tidy, when given, runs
// after each turn outside its time: the clearing up that is the bench's, not
// the work's (removing the files a whole program wrote).
struct Side {
  std::function<void(int64_t iterations)> run;
  double itemsPerIteration = 1;
  std::function<void()> tidy = nullptr;
};

// A row timed in pairs: ours and the peer take turns (which goes first
// alternates), each for about the minimum time, and each pair gives the ratio
// of ours per item to the peer's per item. When the peer has a cost that is
// not the work itself (a decoder's packet traffic), `overhead` measures it on
// its own inside the same pair and it is taken off the peer's time.
struct PairedRow {
  std::string name;   // benchmark name (for --benchmark_filter)
  std::string title;  // the table's first column
  std::string item;   // what one item is ("frame", "picture", ...)
  Side ours, peer;
  std::optional<Side> overhead;
  std::string overheadTitle;  // the table's line for the overhead, reported apart
  double target;              // the median ratio at most
};
void addPairedRow(PairedRow row);

// A line of the table: declared when its benchmark is registered, filled in
// by the benchmark with the ratios it found (one a pair or a round) and what
// the ours and peer columns say. A line never filled in reads "not run".
struct Measured {
  std::vector<double> ratios;
  std::string ours, peer;
};
struct LineSpec {
  std::string title;
  bool atMost = true;    // the median ratio is at most the target, or at least it
  double target = 0;     // 0: no target
  bool percent = false;  // the ratio reads as a share ("%") rather than a factor ("x" when at least)
};
void declareLine(const LineSpec& line);
void report(const std::string& title, const Measured& m);

// A benchmark of code of its own (whole programs): run once, it reports its lines.
void addMeasured(const std::string& name, std::function<void()> measure);

// Registers every row with Google Benchmark (one benchmark a row, run once)
// and runs those the filter selects.
void runBenchmarks();
// Prints the table of the rows from the results kept.
void printSummary();

// The median, smallest and largest of some values (none: all zero).
struct Spread {
  double median = 0, min = 0, max = 0;
};
Spread spreadOf(std::vector<double> values);
std::string duration(double seconds);

}  // namespace bench
