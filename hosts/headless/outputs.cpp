// SPDX-License-Identifier: GPL-2.0-or-later
// The headless host: no wall clock, and the run's outputs in BORVIK_OUT: trace.jsonl, screenshots, final.txt/.attr/.png and speaker.wav.
#include "hosts/headless/headless.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/recording.h"
#include "hosts/common/render.h"
#include "hosts/headless/png_write.h"
#include "platform/byte_order.h"
#include "platform/cp866.h"
#include "platform/file_io.h"
#include "platform/host.h"
#include "session/run.h"
#include "session/settings.h"
#include "session/trace_text.h"

namespace hosts::headless {
namespace {

using namespace platform;

platform::fileio::GrowingFile gTrace;
bool gOutputsFailed = false;  // an output could not be written whole: the run's exit code says so
std::string gOutDir;
std::vector<uint32_t> gShotsMs;  // still to be taken, in order
size_t gNextShot = 0;

// speaker.wav is written as the run goes: at the refresh at least four
// seconds of virtual time after the last piece, the tone changes since then
// go to the file's own thread, which renders the speaker up to that refresh
// and appends the samples (beside the trace's thread, which has the pictures'
// hashes to take); the RIFF sizes are filled in at the end. A run's memory
// stays bounded however long it plays (a piece's samples are 353 KB). Each
// piece wakes the file's thread: with pieces of one second a won game took
// 2 % longer than with pieces of four.
constexpr uint32_t kWaveRiffSizeAt = 4;
constexpr uint32_t kWaveDataSizeAt = 40;
constexpr uint64_t kWavePieceClocks = 4 * uint64_t(kTimerInputClockHz);  // four virtual seconds

// The file and its synthesis: the file's thread's while the run goes.
struct WaveOutput {
  platform::fileio::GrowingFile file;
  bool failed = false;
  std::string error;  // said when the run's outputs are done, whichever thread met it
  host::SpeakerSynth synth;
  std::vector<host::ToneChange> tones;  // the changes the synth has not passed yet
  size_t tonesDropped = 0;              // changes before the first of them, from the run's first
  std::vector<int16_t> samples;         // one piece, reused
  std::vector<uint8_t> bytes;           // the samples' bytes on a big-endian host
  uint64_t dataBytes = 0;
};
WaveOutput gWave;

// The program thread's side: the pieces handed over.
struct WavePieces {
  uint64_t sentTo = 0;   // clock the pieces so far reach
  size_t tonesSent = 0;  // tone changes handed over, from the run's first
  std::vector<uint8_t> piece;
};
WavePieces gPieces;

void appendWavePiece(const uint8_t* data, size_t bytes);
void closeWaveFile();

// speaker.wav's own thread: the pieces in the order given, a few waiting at
// most; asked to, it then closes the file (its wait for the disk beside the
// program's writing of the final screen's files).
class WaveThread {
 public:
  void send(const std::vector<uint8_t>& piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    room_.wait(lock, [this] { return pieces_.size() < kPiecesWaiting; });
    pieces_.push_back(piece);
    work_.notify_one();
  }
  // After the pieces given, the file is closed (closeWaveFile) on the thread, which then ends.
  void closeFileAfterPieces() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thread_.joinable()) return;
      stopping_ = closeFile_ = true;
    }
    work_.notify_one();
  }
  // Every piece given is written when it returns.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thread_.joinable()) return;
      stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
    thread_ = std::thread();
    stopping_ = closeFile_ = false;
  }
  ~WaveThread() { finish(); }

 private:
  static constexpr size_t kPiecesWaiting = 8;
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stopping_ || !pieces_.empty(); });
      if (pieces_.empty()) {
        if (closeFile_) {
          lock.unlock();
          closeWaveFile();
        }
        return;
      }
      const std::vector<uint8_t> piece = std::move(pieces_.front());
      pieces_.pop_front();
      room_.notify_one();
      lock.unlock();
      appendWavePiece(piece.data(), piece.size());
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<std::vector<uint8_t>> pieces_;
  bool stopping_ = false, closeFile_ = false;
  std::thread thread_;
};
WaveThread gWaveThread;

// The header of a mono 16-bit PCM file with dataBytes of samples.
std::string waveHeader(uint32_t dataBytes) {
  std::string out = "RIFF";
  byteorder::appendLe32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  byteorder::appendLe32(out, 16);
  byteorder::appendLe16(out, 1);  // PCM
  byteorder::appendLe16(out, 1);  // mono
  byteorder::appendLe32(out, kAudioSampleRateHz);
  byteorder::appendLe32(out, kAudioSampleRateHz * 2);
  byteorder::appendLe16(out, 2);
  byteorder::appendLe16(out, 16);
  out += "data";
  byteorder::appendLe32(out, dataBytes);
  return out;
}

void closeWave() {
  gWaveThread.finish();
  gWave.file.abandon();
  gWave.failed = false;
  gWave.error.clear();
  gWave.synth = {};
  gWave.tones.clear();
  gWave.tonesDropped = 0;
  gWave.dataBytes = 0;
  gPieces = {};
}

// Renders the speaker up to a clock and appends the samples to speaker.wav,
// which the first piece opens (with a header whose sizes come at the end).
void appendWave(uint64_t untilClock) {
  if (gWave.failed) return;
  if (!gWave.file.isOpen()) {
    // Written beside its place and put there whole at the end.
    const std::string path = gOutDir + "/speaker.wav";
    std::string why;
    if (!gWave.file.open(path, why)) {
      gWave.failed = true;
      gWave.error = path + ": " + why;
      return;
    }
    const std::string header = waveHeader(0);
    gWave.file.write(header.data(), header.size());
  }
  gWave.samples.clear();
  host::renderSpeaker(gWave.synth, untilClock, gWave.tones, gWave.tonesDropped, gWave.samples);
  // The changes passed are done with.
  const size_t passed = std::min(gWave.synth.changeIndex - std::min(gWave.synth.changeIndex, gWave.tonesDropped),
                                 gWave.tones.size());
  gWave.tones.erase(gWave.tones.begin(), gWave.tones.begin() + long(passed));
  gWave.tonesDropped += passed;
  // Little-endian 16-bit samples: on a little-endian host their own bytes.
  const size_t bytes = gWave.samples.size() * 2;
  const void* data = gWave.samples.data();
  if constexpr (std::endian::native != std::endian::little) {
    gWave.bytes.resize(bytes);
    for (size_t i = 0; i < gWave.samples.size(); ++i)
      byteorder::putLe16(&gWave.bytes[2 * i], uint16_t(gWave.samples[i]));
    data = gWave.bytes.data();
  }
  // An empty piece has no buffer at all: nothing is written.
  if (bytes) gWave.file.write(data, bytes);
  gWave.dataBytes += bytes;
}

// A piece as the trace's thread gets it: the clock it reaches, then the tone changes since the last.
void appendWavePiece(const uint8_t* data, size_t bytes) {
  uint64_t untilClock = 0;
  std::memcpy(&untilClock, data, sizeof untilClock);
  const size_t count = (bytes - sizeof untilClock) / sizeof(host::ToneChange);
  const size_t from = gWave.tones.size();
  gWave.tones.resize(from + count);
  if (count) std::memcpy(&gWave.tones[from], data + sizeof untilClock, count * sizeof(host::ToneChange));
  appendWave(untilClock);
}

// Hands the file's thread the speaker up to a clock.
void sendWavePiece(uint64_t untilClock) {
  const std::vector<host::ToneChange>& changes = host::toneChanges();
  const size_t dropped = host::toneChangesDropped();
  gPieces.tonesSent = std::max(gPieces.tonesSent, dropped);
  const size_t count = dropped + changes.size() - gPieces.tonesSent;
  std::vector<uint8_t>& piece = gPieces.piece;
  piece.resize(sizeof untilClock + count * sizeof(host::ToneChange));
  std::memcpy(piece.data(), &untilClock, sizeof untilClock);
  if (count)
    std::memcpy(piece.data() + sizeof untilClock, &changes[gPieces.tonesSent - dropped],
                count * sizeof(host::ToneChange));
  gPieces.tonesSent += count;
  gPieces.sentTo = std::max(gPieces.sentTo, untilClock);
  gWaveThread.send(piece);
}

// After the last piece: the file's sizes in its header, then the file made durable and put in its
// place; on the file's thread when the program asked it to, else here.
void closeWaveFile() {
  if (gWave.file.isOpen()) {
    const uint32_t dataBytes = uint32_t(gWave.dataBytes);
    uint8_t size[4];
    for (uint32_t at : {kWaveRiffSizeAt, kWaveDataSizeAt}) {
      const uint32_t value = at == kWaveRiffSizeAt ? 36 + dataBytes : dataBytes;
      byteorder::putLe32(size, value);
      std::fseek(gWave.file.stream(), long(at), SEEK_SET);
      gWave.file.write(size, sizeof size);
    }
    std::string why;
    if (!gWave.file.finish(why) && gWave.error.empty()) gWave.error = gOutDir + "/speaker.wav: " + why;
  }
}

// With the file's thread done: what went wrong, said.
void finishWave() {
  gWaveThread.finish();
  closeWaveFile();
  if (!gWave.error.empty()) std::fprintf(stderr, "%s\n", gWave.error.c_str());
  gOutputsFailed |= !gWave.error.empty();
  closeWave();
}

// --- trace.jsonl ----------------------------------------------------------------------

constexpr size_t kTraceBufferBytes = 256 * 1024;  // fewer, larger writes

// The trace grows under a temporary name beside trace.jsonl (the launcher's
// progress reads it there, fileio::beingWritten) and is renamed over it at the
// end: a run that fails to write it (a full disk) or is killed leaves the old
// trace.jsonl, or none, never a part of one.
void traceLine(std::string_view line) {
  gTrace.write(line.data(), line.size());
  gTrace.put('\n');
}

void closeTrace() {
  std::string why;
  if (gTrace.isOpen() && !gTrace.finish(why)) {
    std::fprintf(stderr, "%s/trace.jsonl: %s\n", gOutDir.c_str(), why.c_str());
    gOutputsFailed = true;
  }
}

void openTrace() {
  gTrace.abandon();
  std::string why;
  if (!gTrace.open(gOutDir + "/trace.jsonl", why)) {
    std::fprintf(stderr, "%s/trace.jsonl: %s\n", gOutDir.c_str(), why.c_str());
    gOutputsFailed = true;
    return;
  }
  std::setvbuf(gTrace.stream(), nullptr, _IOFBF, kTraceBufferBytes);
  // The lines, the pictures' hashes and speaker.wav on the trace's thread.
  session::trace::linesTo(traceLine, true);
}

// --- Pictures and the final screen ----------------------------------------------------

// The sixteen colours of the text screen as a PNG's bytes: red, green, blue, alpha.
struct TextColourBytes {
  uint8_t of[16][4];
  TextColourBytes() {
    for (size_t i = 0; i < 16; ++i) {
      const uint32_t argb = render::textColours()[i];
      of[i][0] = uint8_t(argb >> 16);
      of[i][1] = uint8_t(argb >> 8);
      of[i][2] = uint8_t(argb);
      of[i][3] = uint8_t(argb >> 24);
    }
  }
};

// Row y of the text screen as rendered, into the PNG encoder's row.
void makeTextRow(int y, uint8_t* row, const void* context) {
  const auto& colours = *static_cast<const TextColourBytes*>(context);
  uint8_t indices[render::kTextWidth];
  render::textLine(y, indices);
  for (int x = 0; x < render::kTextWidth; ++x) std::memcpy(row + x * 4, colours.of[indices[x] & 15], 4);
}

// The display as a PNG: mode 13h as the indices of a palette, text mode as
// rendered, each row as the encoder takes it (the screen's 1 MB of pixels is
// never held: 0.3 ms less of final.png's 4.2). The file written, or the line
// that says why not in *error.
bool writePngFile(const std::string& path, std::string* error) {
  pngwrite::Picture picture;
  uint8_t palette[kDacBytes];
  const TextColourBytes textColours;
  if (host::videoMode() == kModeVga320x200) {
    // Display memory as the indices of a 256-entry palette made of the DAC.
    const uint8_t* dac = host::dac();
    for (int i = 0; i < kDacBytes; ++i) palette[i] = uint8_t(((dac[i] & 63) * 255 + 31) / 63);
    picture = pngwrite::palettePicture(kScreenWidth, kScreenHeight, host::graphicsPixels(), palette);
  } else {
    picture = {render::kTextWidth, render::kTextHeight, pngwrite::Pixels::Rgba, nullptr,
               size_t(render::kTextWidth) * 4};
    picture.makeRow = makeTextRow;
    picture.rowContext = &textColours;
  }
  picture.srgb = true;
  std::string why;
  if (pngwrite::writeFile(path, picture, &why)) return true;
  *error = path + ": " + why;
  return false;
}

bool writePng(const std::string& path) {
  std::string error;
  const bool ok = writePngFile(path, &error);
  if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
  gOutputsFailed |= !ok;
  return ok;
}

// final.txt and final.attr of the text cells: the characters as UTF-8, the attributes as hex digits.
struct FinalText {
  std::string txt, attr;
};
FinalText finalText() {
  const uint8_t* cells = host::textCells();
  FinalText out;
  static const char kHex[] = "0123456789ABCDEF";
  for (int row = 0; row < kTextRows; ++row) {
    std::string line;
    for (int column = 0; column < kTextColumns; ++column) {
      const uint8_t ch = cells[(row * kTextColumns + column) * 2];
      const uint8_t a = cells[(row * kTextColumns + column) * 2 + 1];
      // Control codes show as their symbols on the screen, code 0 as a blank.
      cp866::appendUtf8(line, ch == 0 ? U' ' : cp866::toUnicode(ch));
      out.attr += kHex[a >> 4];
      out.attr += kHex[a & 15];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.txt += line + '\n';
    out.attr += '\n';
  }
  return out;
}

// A file of the run's end made and written whole on a thread of its own, so
// that its wait for the disk lies beside the others'; finish() says what
// went wrong, if anything, and whether the file was written.
class FileBeside {
 public:
  // write(why) writes the file; false, with the line that says why, when it could not.
  explicit FileBeside(std::function<bool(std::string& why)> write)
      : write_(std::move(write)), thread_([this] { written_ = write_(error_); }) {}
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;
  ~FileBeside() {
    if (thread_.joinable()) thread_.join();
  }
  bool finish() {
    thread_.join();
    if (!written_) std::fprintf(stderr, "%s\n", error_.c_str());
    return written_;
  }

 private:
  std::function<bool(std::string& why)> write_;
  bool written_ = false;
  std::string error_;
  std::thread thread_;  // last: it starts when the rest is ready
};

// A file written whole (platform::fileio::writeFile); false with "path: why" when it was not.
bool writeWhole(const std::string& path, const std::string& bytes, std::string& why) {
  if (platform::fileio::writeFile(path, bytes, why)) return true;
  why = path + ": " + why;
  return false;
}

// --- The host's operations ---------------------------------------------------------------

bool start(const char*) {
  gOutputsFailed = false;
  if (!recording::start()) return false;
  closeWave();
  gOutDir = session::settings().outDir;
  gShotsMs = gOutDir.empty() ? std::vector<uint32_t>{} : session::settings().shotAtMs;
  std::sort(gShotsMs.begin(), gShotsMs.end());
  gShotsMs.erase(std::unique(gShotsMs.begin(), gShotsMs.end()), gShotsMs.end());
  gNextShot = 0;
  if (gOutDir.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(gOutDir, ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot create the output folder: %s\n", gOutDir.c_str(), ec.message().c_str());
    return false;
  }
  openTrace();
  return true;
}

// A piece of speaker.wav at least four seconds of virtual time after the last one.
void refresh(uint64_t clock) {
  recording::keep();
  if (const int signal = recording::signalled()) host::endRun(128 + signal);
  if (!gOutDir.empty() && clock >= gPieces.sentTo + kWavePieceClocks) sendWavePiece(clock);
}

uint64_t nextShotClock() { return gNextShot < gShotsMs.size() ? host::clocksAtMs(gShotsMs[gNextShot]) : host::kNever; }

void shotAt(uint64_t) {
  const uint32_t ms = gShotsMs[gNextShot++];
  writePng(gOutDir + "/shot-" + std::to_string(ms) + ".png");
}

void finish(int exitCode) {
  if (!recording::finish(exitCode)) gOutputsFailed = true;
  // For the launcher: what the program said as it stopped (the intro's Esc or its failure).
  if (const std::string& report = session::settings().windowReport; !report.empty()) {
    std::string why;
    if (!platform::fileio::writeFile(report, "stopped=" + host::lastTextLine() + "\n", why))
      std::fprintf(stderr, "%s: %s\n", report.c_str(), why.c_str());
  }
  if (gOutDir.empty()) return;
  // The last piece of sound, and speaker.wav closed after it on its thread;
  // final.png, final.txt and final.attr each made and written on a thread of
  // its own; meanwhile everything the trace's thread has is written and
  // trace.jsonl closed. Each file's end is a wait for the disk (its own and
  // its folder's sync): the waits overlap. What went wrong is said in the same
  // order as ever: the trace, final.txt, final.attr, final.png, speaker.wav.
  sendWavePiece(host::now());
  gWaveThread.closeFileAfterPieces();
  FileBeside png([](std::string& why) { return writePngFile(gOutDir + "/final.png", &why); });
  const FinalText text = finalText();
  FileBeside txt([&text](std::string& why) { return writeWhole(gOutDir + "/final.txt", text.txt, why); });
  FileBeside attr([&text](std::string& why) { return writeWhole(gOutDir + "/final.attr", text.attr, why); });
  host::traceTo(nullptr);
  closeTrace();
  gOutputsFailed |= !txt.finish();
  gOutputsFailed |= !attr.finish();
  gOutputsFailed |= !png.finish();
  finishWave();
}

int exitCode(int programCode) { return gOutputsFailed && programCode == 0 ? 1 : programCode; }

constexpr host::Host kHeadlessHost{.start = start,
                                   .advance = nullptr,
                                   .refresh = refresh,
                                   .finish = finish,
                                   .nextDueClock = nextShotClock,
                                   .due = shotAt,
                                   .exitCode = exitCode};

}  // namespace

const platform::host::Host& host() { return kHeadlessHost; }

int run(int argc, char** argv, const char* programName, void (*programMain)()) {
  const int code = session::run(argc, argv, programName, programMain, {nullptr, &kHeadlessHost});
  recording::endBySignalIfAsked();
  return code;
}

}  // namespace hosts::headless
