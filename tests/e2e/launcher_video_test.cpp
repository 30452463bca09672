// SPDX-License-Identifier: GPL-2.0-or-later
// The launcher's --video: a replay rendered to MP4, checked by ffprobe, ffmpeg and ImageMagick.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/e2e/virtual_display.h"
#include "tests/support/headless_run.h"
#include "tools/support/spawn.h"

namespace launchertest {
namespace {

namespace fs = std::filesystem;
using headless::Env;
using headless::Event;
using headless::readText;
using headless::readTrace;
using headless::scratch;
using headless::writeText;

// The game's title run: its text screen with a beep from 0.26 s to 0.3 s, then
// from 1 s the title picture, ended by the time-out at 3 s of virtual time. The
// intro, when it runs, is cut off by the same time-out, and the game runs next.
constexpr const char* kGameKeys = "1000 space\n";
constexpr double kRunSeconds = 3.0;
constexpr double kFrameSeconds = 1.0 / 70;

// Runs a command line through the shell; its standard output.
std::string shell(const std::string& command) { return support::shellOutput(command); }

bool onPath(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

class LauncherVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"borvik2", "game"})
      if (!fs::exists(fs::path(BORVIK_BIN_DIR) / program)) GTEST_SKIP() << "no " << program << " built yet";
    if (!fs::exists(fs::path(BORVIK_DATA_DIR) / "lumora6.rvd")) GTEST_SKIP() << "no asset set";
    for (const char* tool : {"ffmpeg", "ffprobe", "convert", "compare"})
      if (!onPath(tool)) GTEST_SKIP() << "no " << tool;
    dir = scratch("launcher-video");
    fs::create_directories(dir / "tmp");
    writeText(dir / "keys.game", kGameKeys);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  // The launcher on the asset set; its standard error goes to dir/stderr.txt.
  int launch(std::vector<std::string> args, Env env = {}) {
    args.insert(args.begin(), {"--data", BORVIK_DATA_DIR});
    env.emplace_back("BORVIK_TIMEOUT_MS", std::to_string(int(kRunSeconds * 1000)));
    env.emplace_back("TMPDIR", (dir / "tmp").string());
    return headless::spawnAndWait(launcher, args, dir, env, "/dev/null", dir / "stderr.txt").exitCode;
  }

  // The files left in a folder.
  static std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The video's picture at a moment, and a headless screenshot of a program
  // at a moment of its own, scaled to the video's size by ImageMagick.
  fs::path videoFrame(const std::string& video, double seconds) {
    const fs::path frame = dir / ("frame-" + std::to_string(int(seconds * 1000)) + ".png");
    char position[32];
    std::snprintf(position, sizeof position, "%.3f", seconds);
    shell("ffmpeg -v error -y -ss " + std::string(position) + " -i '" + (dir / video).string() + "' -frames:v 1 '" +
          frame.string() + "'");
    return frame;
  }
  fs::path screenshot(const std::string& program, double ms) {
    const std::string name = "shot-" + std::to_string(int(ms)) + ".png";
    const fs::path scaled = dir / (program + "-" + name);
    shell("convert '" + (dir / "shots" / program / name).string() + "' -filter point -resize '640x480!' '" +
          scaled.string() + "'");
    return scaled;
  }
  // The sound's mean volume in dB over a stretch of the video.
  double meanVolumeDb(const std::string& video, double from, double seconds) {
    const std::string out = shell("ffmpeg -nostdin -v info -ss " + std::to_string(from) + " -t " +
                                  std::to_string(seconds) + " -i '" + (dir / video).string() +
                                  "' -vn -af volumedetect -f null - 2>&1");
    const size_t at = out.find("mean_volume: ");
    return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 13);
  }
  // The length of a video's stream of a kind ("video", "audio") in an ffprobe report.
  static double seconds(const std::string& streams, const std::string& kind) {
    const size_t line = streams.find("codec_type=" + kind);
    const size_t at = streams.find("duration=", line);
    return line == std::string::npos || at == std::string::npos ? -1 : std::atof(streams.c_str() + at + 9);
  }
  std::string streams(const std::string& video) {
    return shell(
        "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,duration "
        "-of compact '" +
        (dir / video).string() + "'");
  }

  fs::path dir;
  fs::path launcher = fs::path(BORVIK_BIN_DIR) / "borvik2";
};

// Standard error without the progress lines of a video made off a terminal
// ("borvik2: video N % (...)"), and those lines' percentages.
std::string withoutProgress(const std::string& text, std::vector<int>* percents = nullptr) {
  std::string kept;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    int percent = 0;
    if (std::sscanf(line.c_str(), "borvik2: video %d %%", &percent) == 1) {
      if (percents) percents->push_back(percent);
    } else {
      kept += line + "\n";
    }
  }
  return kept;
}

// Peak signal-to-noise ratio in dB ("inf" when equal). The codec's changes
// (thin coloured strokes lose some colour) keep the same picture above 30 dB;
// neighbouring pictures of the title's animation are below 25 dB.
double psnr(const fs::path& a, const fs::path& b) {
  return std::atof(shell("compare -metric PSNR '" + a.string() + "' '" + b.string() + "' null: 2>&1").c_str());
}
constexpr double kSamePictureDb = 28;
constexpr double kBeepDb = -30, kSilenceDb = -80;

// A moment amid the longest stretch without a change, among the changes from
// `after` on: what the video shows there does not hang on a frame's rounding.
double quietMomentMs(const std::vector<Event>& trace, double after) {
  std::vector<double> changes;
  for (const Event& e : trace)
    if (e.ev == "frame" && e.t >= after) changes.push_back(e.t);
  changes.push_back(kRunSeconds * 1000);
  double best = 0, gap = 0;
  for (size_t i = 0; i + 1 < changes.size(); ++i) {
    if (changes[i + 1] - changes[i] > gap) {
      gap = changes[i + 1] - changes[i];
      best = std::round((changes[i] + changes[i + 1]) / 2);
    }
  }
  return best;
}

TEST_F(LauncherVideo, ShowsTheReplaysPicturesAndSoundAtTheirTimes) {
  // What launchers killed while making a video left (a scratch folder of
  // screenshots, a video under its temporary name) goes at the next video;
  // what a launcher still at work has (this process stands for one) stays.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string g = std::to_string(gone), live = std::to_string(getpid());
  fs::create_directories(dir / "tmp" / ("borvik2-video-" + g + "-Ab12Cd") / "shots");
  fs::create_directories(dir / "tmp" / ("borvik2-video-" + live + "-Ef34Gh"));
  headless::writeText(dir / "tmp" / ("borvik2-video-" + g + "-Ab12Cd") / "shots" / "shot-10.png", "a picture");
  headless::writeText(dir / ("title.mp4.partial-" + g + "-Ij56Kl"), "a part of a video");
  headless::writeText(dir / ("title.mp4.partial-" + live + "-Mn78Op"), "a video being made");
  ASSERT_EQ(launch({"--no-intro", "--replay", "keys", "--video", "title.mp4"}), 0) << readText(dir / "stderr.txt");
  // Nothing is left behind: no scratch folder, no file under a temporary name.
  EXPECT_EQ(filesIn(dir / "tmp"), std::vector<std::string>{"borvik2-video-" + live + "-Ef34Gh"});
  for (const std::string& name : filesIn(dir)) {
    if (name != "title.mp4.partial-" + live + "-Mn78Op") {
      EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
    }
  }
  fs::remove_all(dir / "tmp" / ("borvik2-video-" + live + "-Ef34Gh"));

  const std::string found = streams("title.mp4");
  EXPECT_NE(found.find("codec_name=h264|codec_type=video|width=640|height=480"), std::string::npos) << found;
  EXPECT_NE(found.find("codec_name=aac|codec_type=audio"), std::string::npos) << found;
  EXPECT_NEAR(seconds(found, "video"), kRunSeconds, 2 * kFrameSeconds) << found;
  EXPECT_NEAR(seconds(found, "audio"), kRunSeconds, 2 * kFrameSeconds) << found;
  EXPECT_GT(meanVolumeDb("title.mp4", 0.27, 0.02), kBeepDb);
  EXPECT_LT(meanVolumeDb("title.mp4", 0.32, 0.6), kSilenceDb);

  // The same run headless, with screenshots at a quiet moment of the text
  // screen and of the title picture: each is what the video shows then.
  ASSERT_EQ(launch({"--no-intro", "--replay", "keys", "--headless", "learn"}), 124);
  const std::vector<Event> trace = readTrace(dir / "learn" / "game" / "trace.jsonl");
  const double textMs = quietMomentMs(trace, 0), titleMs = quietMomentMs(trace, 1500);
  ASSERT_LT(textMs, 1000);
  ASSERT_GT(titleMs, 1500);
  const std::string shots = std::to_string(int(textMs)) + "," + std::to_string(int(titleMs));
  ASSERT_EQ(launch({"--no-intro", "--replay", "keys", "--headless", "shots"}, {{"BORVIK_SHOT_AT", shots}}), 124);

  const fs::path textFrame = videoFrame("title.mp4", textMs / 1000);
  const fs::path titleFrame = videoFrame("title.mp4", titleMs / 1000);
  const fs::path textShot = screenshot("game", textMs), titleShot = screenshot("game", titleMs);
  EXPECT_GT(psnr(textFrame, textShot), kSamePictureDb);
  EXPECT_GT(psnr(titleFrame, titleShot), kSamePictureDb);
  EXPECT_LT(psnr(titleFrame, textShot), kSamePictureDb);  // the measure tells pictures apart
}

// A recording without the game's keys: the game's text screen then stands
// from 0.3 s to the end, the video's last picture lasting as long.
TEST_F(LauncherVideo, JoinsTheIntroAndTheGame) {
  writeText(dir / "quiet.intro", "");
  ASSERT_EQ(launch({"--replay", "quiet", "--video", "both.mp4"}), 0) << readText(dir / "stderr.txt");
  const std::string found = streams("both.mp4");
  EXPECT_NEAR(seconds(found, "video"), 2 * kRunSeconds, 2 * kFrameSeconds) << found;
  EXPECT_NEAR(seconds(found, "audio"), 2 * kRunSeconds, 2 * kFrameSeconds) << found;

  ASSERT_EQ(launch({"--replay", "quiet", "--headless", "learn"}), 124);
  const double introMs = quietMomentMs(readTrace(dir / "learn" / "intro" / "trace.jsonl"), 0);
  const double textMs = quietMomentMs(readTrace(dir / "learn" / "game" / "trace.jsonl"), 0);
  const Env shots = {{"BORVIK_SHOT_AT", std::to_string(int(introMs)) + "," + std::to_string(int(textMs))}};
  ASSERT_EQ(launch({"--replay", "quiet", "--headless", "shots"}, shots), 124);

  // The game's part begins where the intro's ends: its pictures and its beep.
  EXPECT_GT(psnr(videoFrame("both.mp4", introMs / 1000), screenshot("intro", introMs)), kSamePictureDb);
  EXPECT_GT(psnr(videoFrame("both.mp4", kRunSeconds + textMs / 1000), screenshot("game", textMs)), kSamePictureDb);
  EXPECT_GT(meanVolumeDb("both.mp4", kRunSeconds + 0.27, 0.02), kBeepDb);
  EXPECT_LT(meanVolumeDb("both.mp4", kRunSeconds + 0.32, 0.6), kSilenceDb);
}

// A session quit with the quit key at 40 s of virtual time, as its recording's
// end line says: the replay ends there with exit code 0, headless and in a
// window (the game's title runs on by itself, so only the line ends it), and
// the video of the replay lasts 40 s, its progress shown a tenth at a time
// off a terminal. A session quit in the intro ends its replay there: the
// game does not run, though a part of the game lies beside it.
TEST_F(LauncherVideo, AReplayEndsWhereItsSessionWasQuit) {
  writeText(dir / "quit.game", "1000 space\n+2000 enter\n# end 40000 quit\n");
  const Env env = {{"TMPDIR", (dir / "tmp").string()}};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", BORVIK_DATA_DIR});
    return headless::spawnAndWait(launcher, args, dir, env, "/dev/null", dir / "stderr.txt").exitCode;
  };
  ASSERT_EQ(run({"--no-intro", "--replay", "quit", "--headless", "out"}), 0) << readText(dir / "stderr.txt");
  const auto trace = readTrace(dir / "out" / "game" / "trace.jsonl");
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().ev, "exit");
  EXPECT_EQ(trace.back()["code"], "124");
  EXPECT_EQ(trace[trace.size() - 2].ev, "timeout");
  EXPECT_DOUBLE_EQ(trace.back().t, 40000);

  ASSERT_EQ(run({"--no-intro", "--replay", "quit", "--video", "quit.mp4"}), 0) << readText(dir / "stderr.txt");
  const std::string report = streams("quit.mp4");
  EXPECT_NEAR(seconds(report, "video"), 40.0, kFrameSeconds + 1e-6) << report;
  EXPECT_NEAR(seconds(report, "audio"), 40.0, 0.03) << report;
  std::vector<int> percents;
  EXPECT_EQ(withoutProgress(readText(dir / "stderr.txt"), &percents), "");
  EXPECT_EQ(percents, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));

  // The intro quit at 5 s: neither the headless replay nor the video goes on to the game.
  writeText(dir / "quit.intro", "# end 5000 quit\n");
  ASSERT_EQ(run({"--replay", "quit", "--headless", "both"}), 0) << readText(dir / "stderr.txt");
  EXPECT_DOUBLE_EQ(readTrace(dir / "both" / "intro" / "trace.jsonl").back().t, 5000);
  EXPECT_FALSE(fs::exists(dir / "both" / "game" / "trace.jsonl"));
  ASSERT_EQ(run({"--replay", "quit", "--video", "intro.mp4"}), 0) << readText(dir / "stderr.txt");
  EXPECT_NEAR(seconds(streams("intro.mp4"), "video"), 5.0, kFrameSeconds + 1e-6);
  fs::remove(dir / "quit.intro");

  // In a window on a virtual display: the replay ends at 40 s of virtual time, with the wall clock.
  if (!onPath("Xvfb")) GTEST_SKIP() << "no Xvfb for the window's replay";
  const std::string window =
      "cd '" + dir.string() +
      "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "
      "XDG_CONFIG_HOME=\"$PWD/config\" XDG_STATE_HOME=\"$PWD/state\" XDG_DATA_HOME=\"$PWD/share\" "
      "timeout -k 5 150 " +
      std::string(e2e::kOnVirtualDisplay) + "'" + launcher.string() +
      "' --data '" BORVIK_DATA_DIR "' --no-intro --replay quit >/dev/null 2>window.txt";
  int code = -1;
  support::shellOutput(window, &code);
  EXPECT_EQ(code, 0) << readText(dir / "window.txt") << "[the virtual display said: " << readText(dir / "xvfb.txt")
                     << "]";
}

// A stand-in game whose run changes when screenshots are asked for.
constexpr const char* kUnsteadyGame = R"sh(#!/bin/sh
{ echo '{"t":0.000,"ev":"start","program":"game","args":[]}'
  echo '{"t":13.092,"ev":"frame","n":1,"hash":"0000000000000001"}'
  [ -n "$BORVIK_SHOT_AT" ] && echo '{"t":20.000,"ev":"key","scan":1,"char":27}'
  echo '{"t":100.000,"ev":"exit","code":0}'; } > "$BORVIK_OUT/trace.jsonl"
: > "$BORVIK_OUT/speaker.wav"
)sh";

TEST_F(LauncherVideo, ScreenshotsThatChangeTheRunFailIt) {
  fs::create_directories(dir / "stub" / "data");
  writeText(dir / "stub" / "data" / "borvik2.manifest", "stub.dat 0\n");
  writeText(dir / "stub" / "data" / "stub.dat", "");
  launcher = dir / "stub" / "borvik2";
  fs::copy_file(fs::path(BORVIK_BIN_DIR) / "borvik2", launcher);
  writeText(dir / "stub" / "game", kUnsteadyGame);
  fs::permissions(dir / "stub" / "game", fs::perms::owner_all);
  EXPECT_EQ(launch({"--data", "stub/data", "--no-intro", "--replay", "keys", "--video", "x.mp4"}), 1);
  EXPECT_EQ(withoutProgress(readText(dir / "stderr.txt")),
            "borvik2: the game ran differently when screenshots were taken\n");
  EXPECT_FALSE(fs::exists(dir / "x.mp4"));
  EXPECT_TRUE(filesIn(dir / "tmp").empty());
}

struct Failure {
  const char* name;
  std::vector<std::string> args;
  const char* ffmpeg;  // a stand-in ffmpeg first on PATH; nullptr: the real one
  int exitCode;
};
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

// Answer the encoder question, then stop half-way through writing their output:
// with an exit code, or reporting an error with success as ffmpeg does for some.
constexpr const char* kFailingFfmpeg = R"sh(#!/bin/sh
[ "$2" = -encoders ] && exit 0
for last; do :; done
echo partial > "$last"
echo "Conversion failed!" >&2
exit 1
)sh";
constexpr const char* kErrorWithSuccessFfmpeg = R"sh(#!/bin/sh
[ "$2" = -encoders ] && exit 0
for last; do :; done
echo partial > "$last"
echo "Error while filtering: Invalid data found when processing input" >&2
exit 0
)sh";

const Failure kFailures[] = {
    {"VideoWithoutReplay", {"--video", "title.mp4"}, nullptr, 2},
    {"VideoWithHeadless", {"--replay", "keys", "--video", "title.mp4", "--headless", "out"}, nullptr, 2},
    {"NoFolderForTheVideo", {"--no-intro", "--replay", "keys", "--video", "nowhere/title.mp4"}, nullptr, 2},
    {"NoFfmpeg", {"--no-intro", "--replay", "keys", "--video", "title.mp4"}, "", 2},
    {"FfmpegFails", {"--no-intro", "--replay", "keys", "--video", "title.mp4"}, kFailingFfmpeg, 1},
    {"FfmpegReportsAnErrorWithSuccess",
     {"--no-intro", "--replay", "keys", "--video", "title.mp4"},
     kErrorWithSuccessFfmpeg,
     1},
};

class LauncherVideoFailure : public LauncherVideo, public ::testing::WithParamInterface<Failure> {};

TEST_P(LauncherVideoFailure, SaysSoInOneLineAndLeavesNoVideo) {
  const Failure& c = GetParam();
  Env env;
  if (c.ffmpeg) {
    // A PATH with only the stand-in, or with no ffmpeg at all.
    fs::create_directories(dir / "path");
    if (*c.ffmpeg) {
      writeText(dir / "path" / "ffmpeg", c.ffmpeg);
      fs::permissions(dir / "path" / "ffmpeg", fs::perms::owner_all);
    }
    env.emplace_back("PATH", (dir / "path").string());
  }
  EXPECT_EQ(launch(c.args, env), c.exitCode);
  const std::string message = withoutProgress(readText(dir / "stderr.txt"));
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_EQ(message.rfind("borvik2: ", 0), 0u) << message;
  for (const std::string& name : filesIn(dir)) EXPECT_TRUE(name.find(".mp4") == std::string::npos) << name;
  EXPECT_TRUE(filesIn(dir / "tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherVideoFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace launchertest
