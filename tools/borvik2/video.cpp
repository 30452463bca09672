// SPDX-License-Identifier: GPL-2.0-or-later
// The launcher's --video: a replay rendered to an MP4 video through headless runs and ffmpeg.
//
// Each program that runs is replayed headless twice in a scratch folder, first
// to learn when its picture changed (the trace's frame events) and how long it
// ran, then with a screenshot at each change. ffmpeg (found on PATH) then
// joins the pictures, each shown until the next change and scaled to 640 x 480
// (4:3) with sharp pixels, and the speaker's sound of both programs into one
// H.264 (or MPEG-4) video with AAC sound at a constant 70 frames a second.
// The video is written under a temporary name and renamed when whole. While
// it is made, standard error shows its progress: on a terminal a bar with the
// video's time done, its whole length and an estimate of the time left,
// redrawn in place; otherwise a line at each tenth done. The exit
// code is then 0 when the video is written and 1 when making it failed (each
// failure one line, with nothing left behind); the programs' own exit codes
// only decide, as always, whether the game runs after the intro.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/machine.h"
#include "tools/borvik2/launcher.h"
#include "tools/support/files.h"
#include "tools/support/system.h"
#include "tools/support/trace.h"

namespace launcher {
namespace {

// What a video run leaves behind until it ends: its scratch folder and the
// video under its temporary name, both removed whenever the launcher stops.
fs::path VideoScratch;
fs::path VideoPartial;

void removeVideoLeftovers() {
  std::error_code error;
  if (!VideoPartial.empty()) fs::remove(VideoPartial, error);
  if (!VideoScratch.empty()) fs::remove_all(VideoScratch, error);
}

constexpr int kVideoFailedExitCode = 1;
// Both screens are shown at 4:3 as a VGA monitor showed them, with sharp pixels.
constexpr std::string_view kVideoScale = "scale=640:480:flags=neighbor,setsar=1";
// About one video frame for each refresh of the 70.086 Hz display.
constexpr std::string_view kVideoFramesPerSecond = "70";
// A screenshot list longer than this is split over several runs, since one
// environment string must stay under the kernel's limit of 128 KB.
constexpr size_t kShotListMaxChars = 100000;
constexpr int64_t kMicrosecondsPerMs = 1000;

using support::readText;

// --- Progress --------------------------------------------------------------------------

// The work of a video, counted in microseconds of virtual time: each program's
// run to learn its changes and its run with the screenshots, then ffmpeg's
// encoding of the whole. Where the work under way is, a thread reads from
// the file it grows: the trace of a run (its last line's time) or ffmpeg's
// progress file (out_time_us).
struct Progress {
  std::mutex mutex;
  std::atomic<bool> running{false};
  bool terminal = false;
  std::chrono::steady_clock::time_point started;
  int64_t videoUs = 0;     // the video's whole length, as far as it is known
  int64_t doneUs = 0;      // work finished, of 3 x videoUs in all
  int64_t stepBaseUs = 0;  // work finished before the step under way
  fs::path watched;        // the step's file
  bool watchedIsFfmpeg = false;
  int tenthsShown = 0;
  bool barShown = false;
};
Progress gProgress;

// The last whole line of a growing file that holds key, from its last 16 KB.
int64_t lastNumberAfter(const fs::path& file, std::string_view key) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return -1;
  const std::streamoff size = in.tellg();
  const std::streamoff from = size > 16384 ? size - 16384 : 0;
  in.seekg(from);
  std::string tail(size_t(size - from), '\0');
  in.read(tail.data(), std::streamsize(tail.size()));
  tail.resize(size_t(in.gcount()));
  const size_t lastEnd = tail.rfind('\n');
  if (lastEnd == std::string::npos) return -1;
  const size_t at = tail.rfind(key, lastEnd);
  if (at == std::string::npos) return -1;
  const char* p = tail.c_str() + at + key.size();
  char* end = nullptr;
  const double value = std::strtod(p, &end);
  return end == p ? -1 : int64_t(value);
}

std::string minutesAndSeconds(int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(seconds / 60), (long long)(seconds % 60));
  return text;
}

// Shows the progress (the lock held).
void showProgress(bool last) {
  Progress& p = gProgress;
  if (p.videoUs <= 0) return;
  int64_t stepUs = 0;
  if (!last && !p.watched.empty()) {
    // A trace's times are milliseconds; ffmpeg's progress, microseconds. A
    // trace grows under a temporary name beside its own until the run ends.
    const std::string growing = p.watchedIsFfmpeg ? "" : platform::fileio::beingWritten(p.watched.string());
    const int64_t n = lastNumberAfter(growing.empty() ? p.watched : fs::path(growing),
                                      p.watchedIsFfmpeg ? "out_time_us=" : "\"t\":");
    stepUs = n < 0 ? 0 : p.watchedIsFfmpeg ? n : n * kMicrosecondsPerMs;
  }
  const int64_t allUs = 3 * p.videoUs;
  const int64_t workUs = last ? allUs : std::clamp<int64_t>(p.stepBaseUs + stepUs, p.doneUs, allUs);
  const double done = double(workUs) / double(allUs);
  const double videoSeconds = double(p.videoUs) / 1e6;
  if (p.terminal) {
    constexpr int kBarChars = 30;
    const int filled = int(done * kBarChars);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - p.started).count();
    std::string left = "";
    if (last) {
      left = "done in " + minutesAndSeconds(int64_t(wall + 0.5));
    } else if (done > 0.02) {
      left = "about " + minutesAndSeconds(int64_t(wall * (1 - done) / done + 0.5)) + " left";
    }
    std::fprintf(stderr, "\rborvik2: video [%s%s] %6.1f s of %.1f s, %-20s", std::string(filled, '#').c_str(),
                 std::string(kBarChars - filled, '-').c_str(), done * videoSeconds, videoSeconds, left.c_str());
    if (last) std::fputc('\n', stderr);
    p.barShown = !last;
  } else {
    const int tenths = int(done * 10 + 1e-9);
    for (; p.tenthsShown < tenths; ++p.tenthsShown)
      std::fprintf(stderr, "borvik2: video %d %% (%.1f s of %.1f s)\n", (p.tenthsShown + 1) * 10,
                   (p.tenthsShown + 1) * videoSeconds / 10, videoSeconds);
  }
  std::fflush(stderr);
}

void startProgress(int64_t videoUs) {
  Progress& p = gProgress;
  p.terminal = isatty(STDERR_FILENO) == 1;
  p.started = std::chrono::steady_clock::now();
  p.videoUs = videoUs;
  p.running = true;
  std::thread([] {
    while (gProgress.running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::lock_guard<std::mutex> lock(gProgress.mutex);
      if (gProgress.running) showProgress(false);
    }
  }).detach();
}

// A step begins: its work is counted from the file it grows.
void progressStep(const fs::path& watched, bool ffmpeg) {
  std::lock_guard<std::mutex> lock(gProgress.mutex);
  gProgress.stepBaseUs = gProgress.doneUs;
  gProgress.watched = watched;
  gProgress.watchedIsFfmpeg = ffmpeg;
}

// A step ended, its work being so much; the video's length may be known better now.
void progressStepDone(int64_t workUs, int64_t videoUs) {
  std::lock_guard<std::mutex> lock(gProgress.mutex);
  gProgress.doneUs += workUs;
  gProgress.watched.clear();
  if (videoUs > 0) gProgress.videoUs = videoUs;
  if (gProgress.running) showProgress(false);
}

// The progress ends: with the whole bar when the video was made, else with the bar's line ended.
void endProgress(bool made) {
  std::lock_guard<std::mutex> lock(gProgress.mutex);
  if (!gProgress.running) return;
  gProgress.running = false;
  if (made) {
    showProgress(true);
  } else if (gProgress.barShown) {
    std::fputc('\n', stderr);
  }
}

[[noreturn]] void failVideo(const std::string& message) {
  endProgress(false);
  stop(message, kVideoFailedExitCode);
}

// The virtual length of a program's replay as far as its recording tells:
// where its session ended, or the time-out that ends any headless run.
int64_t expectedUs(const Options& o, std::string_view program) {
  const session::parse::ScriptEnd end = recordedEnd(o, program);
  if (end.known) return int64_t(end.atMs) * kMicrosecondsPerMs;
  const char* timeout = std::getenv("BORVIK_TIMEOUT_MS");
  const int64_t ms = timeout && *timeout ? std::atoll(timeout) : platform::kDefaultTimeoutMs;
  return (ms > 0 ? ms : platform::kDefaultTimeoutMs) * kMicrosecondsPerMs;
}

// Whether the game is to follow the intro in the replay, as far as the intro's recording tells.
bool gameExpectedAfterIntro(const Options& o) {
  const session::parse::ScriptEnd end = recordedEnd(o, "intro");
  return !end.endsFromOutside() && !(end.known && end.exitCode == kEscExitCode);
}

// One program's part of the video.
struct VideoPart {
  std::string program;
  int exitCode = 0;
  int64_t endUs = -1;              // its whole virtual duration, to its exit or time-out
  std::vector<int64_t> changesUs;  // when the display showed a new picture
  std::vector<fs::path> pictures;  // the picture of each change
  fs::path sound;                  // the speaker over the whole run
};

// The picture changes of a run and its end, from its trace.
void readChanges(const std::string& trace, VideoPart& part) {
  size_t unread = 0;
  for (const support::TraceEvent& e : support::parseTrace(trace, &unread)) {
    if (e.ev == "frame") part.changesUs.push_back(e.us);
    if (e.ev == "exit" || e.ev == "timeout") part.endUs = e.us;
  }
  if (unread != 0) failVideo("cannot read the " + part.program + "'s trace");
  if (part.endUs < 0) failVideo("the " + part.program + "'s trace does not say when it ended");
}

// A headless run of one program with outputs in a folder, and screenshots at
// the virtual milliseconds of a list (none when empty).
Ending runHeadless(const Options& o, const fs::path& program, const std::string& name,
                   const std::vector<std::string>& args, const fs::path& out, const std::string& shotsMs) {
  std::error_code error;
  fs::create_directories(out, error);
  if (error) failVideo("cannot make " + out.string() + ": " + error.message());
  Environment settings = settingsFor(o, name);
  settings.emplace_back("BORVIK_HOST", "headless");
  settings.emplace_back("BORVIK_OUT", out.string());
  settings.emplace_back("BORVIK_SHOT_AT", shotsMs);
  const Ending ending = runProgram(program, args, settings, out / "program-output.txt");
  if (EndRequested) failVideo("stopped before the video was made");
  if (ending.killed) failVideo("the " + name + " was ended by signal " + std::to_string(ending.code - kSignalExitBase));
  return ending;
}

// Replays one program twice: to learn when its picture changed, then to take
// a screenshot of each change (at the whole millisecond on or after it). The
// screenshots must not change the run: both traces must be the same.
// The progress counts the part at expectedPartUs until its length is known,
// and videoUs (the video's length) is corrected then.
VideoPart renderPart(const Options& o, const fs::path& program, const std::string& name,
                     const std::vector<std::string>& args, int64_t expectedPartUs, int64_t& videoUs) {
  VideoPart part;
  part.program = name;
  const fs::path learn = VideoScratch / name / "learn";
  progressStep(learn / "trace.jsonl", false);
  part.exitCode = runHeadless(o, program, name, args, learn, "").code;
  const std::string trace = readText(learn / "trace.jsonl");
  readChanges(trace, part);
  videoUs += part.endUs - expectedPartUs;
  progressStepDone(part.endUs, videoUs);
  part.sound = learn / "speaker.wav";
  if (!fs::exists(part.sound)) failVideo("the " + name + " left no speaker.wav");

  if (part.changesUs.empty()) {
    // It ended before the display's first refresh: its last picture stands for the run.
    part.changesUs.push_back(0);
    part.pictures.push_back(learn / "final.png");
  } else {
    const fs::path shots = VideoScratch / name / "shots";
    std::vector<std::string> lists(1);
    for (const int64_t us : part.changesUs) {
      const int64_t shotMs = (us + kMicrosecondsPerMs - 1) / kMicrosecondsPerMs;
      if (shotMs * kMicrosecondsPerMs >= part.endUs) {
        // A change in the run's last millisecond: its picture is the one the run ended with.
        part.pictures.push_back(learn / "final.png");
        continue;
      }
      const std::string ms = std::to_string(shotMs);
      if (lists.back().size() + ms.size() >= kShotListMaxChars) lists.emplace_back();
      if (!lists.back().empty()) lists.back() += ',';
      lists.back() += ms;
      part.pictures.push_back(shots / ("shot-" + ms + ".png"));
    }
    for (const std::string& list : lists) {
      if (list.empty()) continue;
      progressStep(shots / "trace.jsonl", false);
      runHeadless(o, program, name, args, shots, list);
      progressStepDone(part.endUs / int64_t(lists.size()), 0);
      if (readText(shots / "trace.jsonl") != trace)
        failVideo("the " + name + " ran differently when screenshots were taken");
    }
    if (lists.size() == 1 && lists.front().empty()) progressStepDone(part.endUs, 0);
    // The first picture is shown from the start of the run.
    part.changesUs.front() = 0;
  }
  for (const fs::path& picture : part.pictures) {
    if (!fs::exists(picture)) failVideo("the " + name + " left no " + picture.filename().string());
  }
  return part;
}

// Seconds with six decimals, as ffmpeg reads durations.
std::string seconds(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%06lld", (long long)(us / 1000000), (long long)(us % 1000000));
  return text;
}

// A path in single quotes, for a concat list.
std::string quotedForConcat(const fs::path& path) {
  std::string out = "'";
  for (const char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The concat demuxer's list of the pictures, each lasting until the next change.
// The demuxer shows its last file for no time at all: the last picture comes
// once more, to mark the end (the output's length then cuts it off).
std::string pictureList(const std::vector<VideoPart>& parts) {
  std::string list = "ffconcat version 1.0\n";
  for (const VideoPart& part : parts) {
    for (size_t i = 0; i < part.pictures.size(); ++i) {
      const int64_t until = i + 1 < part.changesUs.size() ? part.changesUs[i + 1] : part.endUs;
      list += "file " + quotedForConcat(part.pictures[i]) + "\n";
      list += "duration " + seconds(until - part.changesUs[i]) + "\n";
    }
  }
  list += "file " + quotedForConcat(parts.back().pictures.back()) + "\n";
  return list;
}

// The last line ffmpeg wrote, for a one-line report.
std::string lastLine(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
  const size_t start = rest.find_last_of("\r\n");
  return std::string(start == std::string_view::npos ? rest : rest.substr(start + 1));
}

}  // namespace

int makeVideo(const Options& o, const fs::path& intro, const fs::path& game) {
  const fs::path ffmpeg = support::findOnPath("ffmpeg");
  if (ffmpeg.empty()) stop("--video needs ffmpeg, and there is none on PATH");
  atStop(removeVideoLeftovers);

  const fs::path temp = support::tempFolder();
  int error = 0;
  VideoScratch = support::newPrivateFolder(temp, "borvik2-video-" + std::to_string(support::processId()) + "-", error);
  if (VideoScratch.empty())
    failVideo("cannot make a scratch folder in " + temp.string() + ": " + std::generic_category().message(error));

  // The video's length as the recording tells it, made exact as each part's replay ends.
  const bool gameExpected = o.noIntro || gameExpectedAfterIntro(o);
  const int64_t introUs = o.noIntro ? 0 : expectedUs(o, "intro"), gameUs = gameExpected ? expectedUs(o, "game") : 0;
  int64_t videoUs = introUs + gameUs;
  startProgress(videoUs);

  std::vector<VideoPart> parts;
  // The game follows the intro, unless Esc ended the intro or its recorded session ended there.
  if (!o.noIntro) parts.push_back(renderPart(o, intro, "intro", {}, introUs, videoUs));
  if (parts.empty() ||
      (parts.front().exitCode != kEscExitCode && !endedAsRecorded(o, "intro", {parts.front().exitCode, false}))) {
    parts.push_back(renderPart(o, game, "game", o.gameArgs, gameUs, videoUs));
  } else {
    videoUs -= gameUs;
    progressStepDone(0, videoUs);
  }

  const fs::path list = VideoScratch / "pictures.ffconcat";
  std::ofstream(list, std::ios::binary) << pictureList(parts);

  // The pictures pass a simple filter graph, which ffmpeg builds anew when
  // their size or kind changes (text and graphics screens); the sound of each
  // part is made exactly as long as its pictures and the parts are joined.
  // A damaged input fails the run (-xerror) instead of being passed over.
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-xerror", "-y",
                                   "-f",       "concat",       "-safe",     "0",     "-i",      list.string()};
  std::string filter, joined;
  int64_t totalUs = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = std::to_string(i + 1), length = seconds(parts[i].endUs);
    args.insert(args.end(), {"-i", parts[i].sound.string()});
    filter += "[" + n + ":a]apad=whole_dur=" + length + ",atrim=end=" + length + "[a" + n + "]";
    filter += ";";
    joined += "[a" + n + "]";
    totalUs += parts[i].endUs;
  }
  filter += joined + "concat=n=" + std::to_string(parts.size()) + ":v=0:a=1[a]";

  const fs::path encoders = VideoScratch / "encoders.txt";
  runProgram(ffmpeg, {"-hide_banner", "-encoders"}, {}, encoders);
  const bool h264 = readText(encoders).find(" libx264 ") != std::string::npos;
  args.insert(args.end(), {"-vf", std::string(kVideoScale), "-filter_complex", filter, "-map", "0:v", "-map", "[a]",
                           "-fps_mode", "cfr", "-r", std::string(kVideoFramesPerSecond)});
  if (h264) {
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
  } else {
    args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p"});
  }
  args.insert(args.end(),
              {"-c:a", "aac", "-b:a", "96k", "-t", seconds(totalUs), "-movflags", "+faststart", "-f", "mp4"});

  // The video gets its name only when it is whole.
  // Named by the launcher's process id: those of launchers that were killed go first.
  const std::string stem = o.video.filename().string() + ".partial-" + std::to_string(support::processId()) + "-";
  support::removeLeftoversOfEnded(o.video.parent_path().empty() ? fs::path(".") : o.video.parent_path(),
                                  o.video.filename().string() + ".partial-");
  const fs::path partial = support::newPrivateFile(o.video.parent_path(), stem, error);
  if (partial.empty()) failVideo("cannot write in " + o.video.parent_path().string());
  // The finished video gets the permissions of any new file, not the temporary file's.
  support::giveUsualPermissions(partial);
  VideoPartial = partial;
  args.push_back(partial.string());

  const fs::path log = VideoScratch / "ffmpeg.txt";
  const fs::path progress = VideoScratch / "ffmpeg-progress.txt";
  args.insert(args.end() - 1, {"-nostats", "-progress", progress.string()});
  progressStep(progress, true);
  const Ending ending = runProgram(ffmpeg, args, {}, log);
  if (EndRequested) failVideo("stopped before the video was made");
  // ffmpeg reports some errors (in filtering, say) and still ends with 0; at
  // this log level it says nothing else, so anything it said is a failure.
  const std::string why = lastLine(readText(log));
  if (ending.code != 0 || !why.empty())
    failVideo("ffmpeg could not make the video" + (why.empty() ? std::string() : ": " + why));
  std::error_code renamed;
  fs::rename(VideoPartial, o.video, renamed);
  if (renamed) failVideo("cannot write " + o.video.string() + ": " + renamed.message());
  VideoPartial.clear();
  removeVideoLeftovers();
  endProgress(true);
  return 0;
}

}  // namespace launcher
