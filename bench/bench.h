// Shared parts of borvik-bench: the inputs it times, the peers it times them against, and the summary table.
#pragma once

#include <cstdint>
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

// The picture files of the asset set, by name, in name order.
std::vector<std::string> pictureNames();

// --- Peers (peers.cpp) ------------------------------------------------------------------

// libavcodec's FLI decoder, fed the animation's header as extradata and each
// frame, header included, as one packet.
namespace fli {
void open(const Animation& animation);
// Decodes every frame of the animation in order.
void decodeAll();
// Decodes every frame and hands each picture's 64,000 palette indices to check.
void decodeEach(void (*check)(int frame, const uint8_t* indices, void* context), void* context);
void close();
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

// --- Whole programs (programs.cpp) --------------------------------------------------------
namespace programs {
void registerBenchmarks(bool withWindow, const std::string& self, const std::string& scratch);
// The helper that the window benchmark runs under xvfb-run: starts bin/game on
// the sdl host with the script and prints the CPU share it used between the
// given wall seconds, one line "cpu FROM TO SHARE" a window.
int windowProbe(int argc, char** argv);
}  // namespace programs

// --- The summary table (summary.cpp) ------------------------------------------------------

// How a row of the table reads its benchmarks' results.
enum class Compare : uint8_t {
  AtMost,   // ours / peer per item, at most the target
  AtLeast,  // a counter of ours over its wall time, at least the target
};
struct Row {
  std::string title;
  std::string ours;       // benchmark name
  std::string peer;       // benchmark name ("" when the row reads counters of ours)
  double oursItems;       // items in one iteration of ours
  double peerItems;
  std::string item;       // what one item is ("frame", "picture", ...)
  Compare compare;
  double target;
  std::string counter;    // for counter rows: the counter of ours
  std::string peerText;   // for counter rows: what the peer column shows
  bool percent = false;   // the ratio reads as a share of a core
};
void addRow(const Row& row);
// Runs the registered benchmarks with a reporter that keeps their results.
void runBenchmarks();
// Prints the table of the rows from the results kept.
void printSummary();

}  // namespace bench
