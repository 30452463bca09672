// SPDX-License-Identifier: GPL-2.0-or-later
// The launcher's --video: a replay rendered to an MP4 video through headless runs and ffmpeg.
//
// Each program that runs is replayed headless twice in a scratch folder, first
// to learn when its picture changed (the trace's frame events) and how long it
// ran, then with a screenshot at each change. ffmpeg (found on PATH) then
// joins the pictures, each shown until the next change and scaled to 640 x 480
// (4:3) with sharp pixels, and the speaker's sound of both programs into one
// H.264 (or MPEG-4) video with AAC sound at a constant 70 frames a second.
// The video is written under a temporary name and renamed when whole. The exit
// code is then 0 when the video is written and 1 when making it failed (each
// failure one line, with nothing left behind); the programs' own exit codes
// only decide, as always, whether the game runs after the intro.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

[[noreturn]] void failVideo(const std::string& message) { stop(message, kVideoFailedExitCode); }

// One program's part of the video.
struct VideoPart {
  std::string program;
  int exitCode = 0;
  int64_t endUs = -1;              // its whole virtual duration, to its exit or time-out
  std::vector<int64_t> changesUs;  // when the display showed a new picture
  std::vector<fs::path> pictures;  // the picture of each change
  fs::path sound;                  // the speaker over the whole run
};

using support::readText;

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
VideoPart renderPart(const Options& o, const fs::path& program, const std::string& name,
                     const std::vector<std::string>& args) {
  VideoPart part;
  part.program = name;
  const fs::path learn = VideoScratch / name / "learn";
  part.exitCode = runHeadless(o, program, name, args, learn, "").code;
  const std::string trace = readText(learn / "trace.jsonl");
  readChanges(trace, part);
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
      runHeadless(o, program, name, args, shots, list);
      if (readText(shots / "trace.jsonl") != trace)
        failVideo("the " + name + " ran differently when screenshots were taken");
    }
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
  VideoScratch = support::newPrivateFolder(temp, "borvik2-video-", error);
  if (VideoScratch.empty())
    failVideo("cannot make a scratch folder in " + temp.string() + ": " + std::generic_category().message(error));

  std::vector<VideoPart> parts;
  if (!o.noIntro) parts.push_back(renderPart(o, intro, "intro", {}));
  if (parts.empty() || parts.front().exitCode != kEscExitCode) parts.push_back(renderPart(o, game, "game", o.gameArgs));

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
  const fs::path partial = support::newPrivateFile(o.video.parent_path(), o.video.filename().string() + ".partial-",
                                                   error);
  if (partial.empty()) failVideo("cannot write in " + o.video.parent_path().string());
  // The finished video gets the permissions of any new file, not the temporary file's.
  support::giveUsualPermissions(partial);
  VideoPartial = partial;
  args.push_back(partial.string());

  const fs::path log = VideoScratch / "ffmpeg.txt";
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
  return 0;
}

}  // namespace launcher
