// The launcher's --video: a replay rendered to an MP4, checked with ffprobe, ffmpeg and ImageMagick.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/intro/intro_run.h"

namespace introtest {
namespace {

// The game's title run: its text screen, then from 1 s the title picture, ended
// by the time-out at 3 s of virtual time.
constexpr const char* kGameKeys = "1000 space\n";
constexpr double kRunSeconds = 3.0;
constexpr double kFrameSeconds = 1.0 / 70;

// Runs a command line through the shell; its standard output.
std::string shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

bool onPath(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

class LauncherVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"borvik2", "game"})
      if (!fs::exists(fs::path(BORVIK_BIN_DIR) / program))
        GTEST_SKIP() << "no " << program << " built yet";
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

  // The launcher on the game's title run; its standard error goes to dir/stderr.txt.
  int launch(std::vector<std::string> args, Env env = {}) {
    args.insert(args.begin(), {"--data", BORVIK_DATA_DIR, "--no-intro"});
    env.emplace_back("BORVIK_TIMEOUT_MS", std::to_string(int(kRunSeconds * 1000)));
    env.emplace_back("TMPDIR", (dir / "tmp").string());
    std::vector<std::string> argText{(fs::path(BORVIK_BIN_DIR) / "borvik2").string()};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry = *e;
      const std::string_view name = entry.substr(0, entry.find('='));
      bool replaced = name.rfind("BORVIK_", 0) == 0;
      for (const auto& [key, value] : env) replaced = replaced || name == key;
      if (!replaced) envText.emplace_back(entry);
    }
    for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& a : argText) argv.push_back(a.data());
    for (auto& e : envText) envp.push_back(e.data());
    argv.push_back(nullptr), envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The files left in a folder.
  static std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
};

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
  ASSERT_EQ(launch({"--replay", "keys", "--video", "title.mp4"}), 0)
      << readText(dir / "stderr.txt");
  // Nothing is left behind: no scratch folder, no file under a temporary name.
  EXPECT_TRUE(filesIn(dir / "tmp").empty());
  for (const std::string& name : filesIn(dir)) EXPECT_EQ(name.find(".partial"), std::string::npos);

  const std::string streams = shell(
      "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height "
      "-show_entries format=duration -of compact=nk=0 '" + (dir / "title.mp4").string() + "'");
  EXPECT_NE(streams.find("codec_name=h264|codec_type=video|width=640|height=480"),
            std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=aac|codec_type=audio"), std::string::npos) << streams;
  const size_t at = streams.find("format|duration=");
  ASSERT_NE(at, std::string::npos) << streams;
  EXPECT_NEAR(std::atof(streams.c_str() + at + 16), kRunSeconds, 2 * kFrameSeconds);

  // The same run headless, with screenshots at a quiet moment of the text
  // screen and of the title picture: each is what the video shows then.
  ASSERT_EQ(launch({"--replay", "keys", "--headless", "learn"}), 124);
  const std::vector<Event> trace = readTrace(dir / "learn" / "game" / "trace.jsonl");
  const double textMs = quietMomentMs(trace, 0), titleMs = quietMomentMs(trace, 1500);
  ASSERT_LT(textMs, 1000);
  ASSERT_GT(titleMs, 1500);
  const std::string shots = std::to_string(int(textMs)) + "," + std::to_string(int(titleMs));
  ASSERT_EQ(launch({"--replay", "keys", "--headless", "shots"}, {{"BORVIK_SHOT_AT", shots}}), 124);

  auto videoFrame = [&](double ms) {
    const fs::path frame = dir / ("frame-" + std::to_string(int(ms)) + ".png");
    char position[32];
    std::snprintf(position, sizeof position, "%.3f", ms / 1000);
    shell("ffmpeg -v error -y -ss " + std::string(position) + " -i '" +
          (dir / "title.mp4").string() + "' -frames:v 1 '" + frame.string() + "'");
    return frame;
  };
  auto screenshot = [&](double ms) {
    const fs::path shot = dir / "shots" / "game" / ("shot-" + std::to_string(int(ms)) + ".png");
    const fs::path scaled = dir / ("scaled-" + std::to_string(int(ms)) + ".png");
    shell("convert '" + shot.string() + "' -filter point -resize '640x480!' '" + scaled.string() + "'");
    return scaled;
  };
  // Peak signal-to-noise ratio in dB ("inf" when equal). The codec's changes
  // (thin coloured strokes lose some colour) keep the same picture above 30 dB;
  // neighbouring pictures of the title's animation are below 25 dB.
  auto psnr = [&](const fs::path& a, const fs::path& b) {
    return std::atof(
        shell("compare -metric PSNR '" + a.string() + "' '" + b.string() + "' null: 2>&1").c_str());
  };
  constexpr double kSamePictureDb = 28;
  const fs::path textFrame = videoFrame(textMs), titleFrame = videoFrame(titleMs);
  const fs::path textShot = screenshot(textMs), titleShot = screenshot(titleMs);
  EXPECT_GT(psnr(textFrame, textShot), kSamePictureDb);
  EXPECT_GT(psnr(titleFrame, titleShot), kSamePictureDb);
  EXPECT_LT(psnr(titleFrame, textShot), kSamePictureDb);  // the measure tells pictures apart
}

struct Failure {
  const char* name;
  std::vector<std::string> args;
  const char* ffmpeg;  // a stand-in ffmpeg first on PATH; nullptr: the real one
  int exitCode;
};
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

// Answers the encoder question, then fails half-way through writing its output.
constexpr const char* kFailingFfmpeg = R"sh(#!/bin/sh
[ "$2" = -encoders ] && exit 0
for last; do :; done
echo partial > "$last"
echo "Conversion failed!" >&2
exit 1
)sh";

const Failure kFailures[] = {
    {"VideoWithoutReplay", {"--video", "title.mp4"}, nullptr, 2},
    {"VideoWithHeadless", {"--replay", "keys", "--video", "title.mp4", "--headless", "out"}, nullptr, 2},
    {"NoFolderForTheVideo", {"--replay", "keys", "--video", "nowhere/title.mp4"}, nullptr, 2},
    {"NoFfmpeg", {"--replay", "keys", "--video", "title.mp4"}, "", 2},
    {"FfmpegFails", {"--replay", "keys", "--video", "title.mp4"}, kFailingFfmpeg, 1},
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
  const std::string message = readText(dir / "stderr.txt");
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_EQ(message.rfind("borvik2: ", 0), 0u) << message;
  for (const std::string& name : filesIn(dir))
    EXPECT_TRUE(name.find(".mp4") == std::string::npos) << name;
  EXPECT_TRUE(filesIn(dir / "tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherVideoFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace introtest
