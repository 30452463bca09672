// SPDX-License-Identifier: GPL-2.0-or-later
// Runs programs in a real SDL window on a virtual X display: greeting, key script, exit codes, sound, size.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/virtual_display.h"
#include "tests/support/headless_run.h"
#include "tools/support/files.h"
#include "tools/support/trace.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;
  std::string out, err;
  std::string audio;                         // what SDL's disk audio driver wrote, when it was chosen
  std::string size;                          // what a capture of the screen wrote
  std::string afterwards;                    // what the command afterwards wrote
  std::map<std::string, std::string> files;  // the files asked for, as the run left them
  double wallSeconds = 0;
};

using support::readText;

bool haveXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

using e2e::kOnVirtualDisplay;

// Runs a program (a shell command) with the sdl host in a fresh folder,
// feeding it the input script; with a virtual display when display is true,
// with none otherwise. Then runs the shell command afterwards in that folder.
Outcome runSdl(const std::string& program, const std::string& args, const std::string& script, bool display,
               const std::string& extraEnv = "", const std::string& afterwards = "",
               const std::vector<std::string>& collect = {}) {
  const fs::path dir = headless::scratch("sdl");
  std::ofstream(dir / "input.txt") << script;
  // The window system's libraries (X11, OpenGL drivers loaded and unloaded by
  // SDL) keep allocations to the end; the leak check of a sanitizer build
  // would turn them into exit code 1, and its slow unwinding on malloc
  // deadlocks with the software OpenGL's compiler registering its code. The
  // headless suites check our own code for leaks.
  const std::string env =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u LSAN_OPTIONS BORVIK_HOST=sdl "
      "BORVIK_INPUT=\"$PWD/input.txt\" BORVIK_TIMEOUT_MS=20000 SDL_AUDIODRIVER=dummy "
      "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0:fast_unwind_on_malloc=1\" " +
      extraEnv + " ";
  // A run that hangs is ended (exit code 124) rather than holding up the suite.
  const std::string launch = std::string("timeout -k 5 90 ") + (display ? kOnVirtualDisplay : "");
  const std::string command = "cd '" + dir.string() + "' && " + env + launch + program + " " + args +
                              " </dev/null >out.txt 2>err.txt";
  const auto started = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const auto ended = std::chrono::steady_clock::now();
  if (!afterwards.empty())
    std::system(("cd '" + dir.string() + "' && { " + afterwards + "; } >afterwards.txt 2>&1").c_str());
  Outcome run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readText(dir / "out.txt");
  run.err = readText(dir / "err.txt");
  // A display the program could not open its window on: the failure says
  // what the server said (kOnVirtualDisplay tells of the one cause found).
  if (display && run.err.find("cannot open a window") != std::string::npos)
    run.err += "[the virtual display " + readText(dir / "display.txt") + "said: " + readText(dir / "xvfb.txt") + "]\n";
  run.audio = readText(dir / "audio.raw");
  run.size = readText(dir / "size.txt");
  run.afterwards = readText(dir / "afterwards.txt");
  for (const std::string& name : collect) run.files[name] = readText(dir / name);
  run.wallSeconds = std::chrono::duration<double>(ended - started).count();
  fs::remove_all(dir);
  return run;
}

bool haveImport() { return std::system("command -v import >/dev/null 2>&1") == 0; }

const std::string kProbePath = BORVIK_PROBE;
const std::string kGamePath = std::string(BORVIK_BIN_DIR) + "/game";
const std::string kProbe = "'" + kProbePath + "'";
const std::string kGame = "'" + kGamePath + "'";

TEST(SdlWindow, WithoutADisplayTheHostSaysSoInOneLineAndExitsWith1) {
  const Outcome run = runSdl(kProbe, "", "100 space\n", false);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.rfind("cannot open a window: ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// --- Sound -----------------------------------------------------------------------

struct Tone {
  int hz;
  double ms;
  int cuts = 0;  // in the account: the drops that cut into the stretch (each may add or take a sign change)
};

constexpr int kRateHz = 48000;
constexpr size_t kGapSamples = 8;  // silence this long is no part of a tone

// What the sound was, from the audio device's samples: the stretches of a
// square wave between silences, each with its frequency (by sign changes) and
// length. Tones that follow one another without a silence make one stretch.
std::vector<Tone> tonesOfAudio(const std::string& audio) {
  std::vector<int16_t> samples(audio.size() / 2);
  std::memcpy(samples.data(), audio.data(), samples.size() * 2);
  std::vector<Tone> tones;
  size_t i = 0;
  while (i < samples.size()) {
    while (i < samples.size() && samples[i] == 0) ++i;
    const size_t begin = i;
    size_t zeros = 0, end = i;
    int crossings = 0;
    bool negative = i < samples.size() && samples[i] < 0;
    for (; i < samples.size() && zeros < kGapSamples; ++i) {
      if (samples[i] == 0) {
        ++zeros;
        continue;
      }
      zeros = 0;
      end = i + 1;
      crossings += (samples[i] < 0) != negative;
      negative = samples[i] < 0;
    }
    if (end <= begin) break;
    const double seconds = double(end - begin) / kRateHz;
    tones.push_back({int(std::lround(crossings / 2.0 / seconds)), seconds * 1000});
  }
  return tones;
}

// The window host's account of its audio queue (BORVIK_AUDIO_LOG), in the
// speaker's samples from virtual time 0.
struct AudioLog {
  bool read = false;                                 // the file had its head line
  std::vector<uint64_t> underrunsAt;                 // silence heard before each of these samples
  std::vector<std::pair<uint64_t, uint64_t>> drops;  // first sample, how many never heard
  std::vector<std::pair<uint64_t, double>> tones;    // the speaker's changes: first sample, hz (0: silence)
};

AudioLog audioLogOf(const std::string& text) {
  AudioLog log;
  log.read = text.rfind("# speaker log: ", 0) == 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string kind;
    uint64_t sample = 0;
    double ms = 0, value = 0;
    if (!(fields >> kind >> sample >> ms >> value)) continue;
    if (kind == "underrun") log.underrunsAt.push_back(sample);
    if (kind == "drop") log.drops.emplace_back(sample, uint64_t(value));
    if (kind == "tone") log.tones.emplace_back(sample, value);
  }
  return log;
}

// A speaker's tones in order: frequency and length in samples.
using ToneRun = std::pair<double, uint64_t>;

// The tones of a trace, each from its start to the next change, in samples:
// sample i sounds at i / kRateHz s, and the first at or after a change takes
// it. A tone of a sample or none (changed again within microseconds) is left
// out, as a rounding of the trace's times may make it either.
std::vector<ToneRun> tonesOfTrace(const std::string& trace) {
  auto sampleAt = [](int64_t us) { return uint64_t((us * kRateHz + 999'999) / 1'000'000); };
  std::vector<ToneRun> tones;
  int64_t startedUs = -1;
  double hz = 0;
  for (const support::TraceEvent& e : support::parseTrace(trace)) {
    if (e.ev != "tone" && e.ev != "silence" && e.ev != "exit") continue;
    if (startedUs >= 0 && sampleAt(e.us) > sampleAt(startedUs) + 1)
      tones.emplace_back(hz, sampleAt(e.us) - sampleAt(startedUs));
    startedUs = e.ev == "tone" ? e.us : -1;
    if (startedUs >= 0) hz = std::stod(e["hz"]);
  }
  return tones;
}

// The same from the account's list of the run's own tone changes.
std::vector<ToneRun> tonesOfLog(const AudioLog& log) {
  std::vector<ToneRun> tones;
  for (size_t i = 0; i + 1 < log.tones.size(); ++i)
    if (log.tones[i].second > 0 && log.tones[i + 1].first > log.tones[i].first + 1)
      tones.emplace_back(log.tones[i].second, log.tones[i + 1].first - log.tones[i].first);
  return tones;
}

// The window's own speaker (its account's tone list) sounded the tones of
// another run's trace, in order, each as long to a sample (the trace's
// microseconds round the change's own clock), each at the trace's frequency:
// the one the program asked for, in whole hertz, where the speaker sounds the
// timer's 1193182 Hz over a whole divisor (a divisor's step off, at most
// hz^2 / 1193182). Where they start may differ: the two are compared by their
// tones.
void expectTheTonesOfTheTrace(const AudioLog& log, const std::string& trace, const std::string& logText) {
  const std::vector<ToneRun> own = tonesOfLog(log), traced = tonesOfTrace(trace);
  ASSERT_EQ(own.size(), traced.size()) << "tones in the window's account and in the trace\n" << logText;
  for (size_t i = 0; i < own.size(); ++i) {
    const double hz = traced[i].first;
    EXPECT_NEAR(own[i].first, hz, 1 + hz * hz / 1193182) << "tone " << i;
    EXPECT_NEAR(double(own[i].second), double(traced[i].second), 1.0) << "tone " << i;
  }
}

// What the device must have played, from the host's account: its run's
// speaker, each drop left out and parted at each underrun, as stretches
// between silences (tonesOfAudio's view), each with its tones' mean
// frequency. A tone that starts from silence starts at phase 0, where its
// band-limited wave is 0: its first sample is no sound.
std::vector<Tone> tonesHeardByAccount(const AudioLog& log) {
  std::vector<double> hzAt;  // per speaker sample: the tone sounding, 0 in silence
  for (size_t i = 0; i + 1 < log.tones.size(); ++i) {
    const size_t from = log.tones[i].first, to = log.tones[i + 1].first;
    if (to <= from) continue;
    const bool fromSilence = from == 0 || hzAt.size() < from || hzAt[from - 1] == 0;
    hzAt.resize(std::max(hzAt.size(), from), 0);
    hzAt.resize(to, log.tones[i].second);
    if (fromSilence && log.tones[i].second > 0) hzAt[from] = 0;
  }
  std::vector<Tone> tones;
  // The stretch under way, in heard samples: [begin, end), its sound's summed frequency and count.
  bool open = false;
  size_t begin = 0, end = 0, zeros = 0, sounding = 0;
  double hzSum = 0;
  int cuts = 0;
  auto close = [&] {
    if (open) tones.push_back({int(std::lround(hzSum / double(sounding))), double(end - begin) * 1000 / kRateHz, cuts});
    open = false;
    cuts = 0;
  };
  size_t heard = 0, nextUnderrun = 0, nextDrop = 0;
  for (size_t i = 0; i < hzAt.size();) {
    for (; nextUnderrun < log.underrunsAt.size() && log.underrunsAt[nextUnderrun] <= i; ++nextUnderrun) close();
    if (nextDrop < log.drops.size() && log.drops[nextDrop].first <= i) {
      i = std::max<size_t>(i, log.drops[nextDrop].first + log.drops[nextDrop].second);
      ++nextDrop;
      ++cuts;  // in the stretch under way, or in front of the next
      continue;
    }
    if (hzAt[i] == 0) {
      if (++zeros == kGapSamples) close();
    } else {
      if (!open) {
        open = true;
        begin = heard;
        hzSum = 0;
        sounding = 0;
      }
      zeros = 0;
      end = heard + 1;
      hzSum += hzAt[i];
      ++sounding;
    }
    ++heard;
    ++i;
  }
  close();
  return tones;
}

// The sound the device played against the account: stretch by stretch, each
// heard whole, or parted at a reported underrun, or shortened by exactly the
// reported drops. A stretch of a sample or two (a tone's edge parted off) is
// passed over on both sides; each stretch may differ by a sample at either
// edge (where its wave starts or ends at zero). A long stretch has its
// frequency by its sign changes, of which each drop's cut may add or take one.
void expectHeardAsAccounted(const std::vector<Tone>& heardAll, const std::vector<Tone>& accountedAll,
                            const std::string& logText) {
  constexpr double kSampleMs = 1000.0 / kRateHz;
  auto audible = [&](const std::vector<Tone>& tones) {
    std::vector<Tone> kept;
    for (const Tone& t : tones)
      if (t.ms > 3 * kSampleMs) kept.push_back(t);
    return kept;
  };
  const std::vector<Tone> heard = audible(heardAll), accounted = audible(accountedAll);
  ASSERT_FALSE(accounted.empty()) << "no tone in the account";
  ASSERT_EQ(heard.size(), accounted.size()) << "stretches of sound heard and in the account differ\n" << logText;
  std::printf("%zu stretches heard as accounted (%s)\n", heard.size(), logText.substr(0, logText.find('\n')).c_str());
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_NEAR(heard[i].ms, accounted[i].ms, 2 * kSampleMs) << "stretch " << i << " of " << heard.size() << "\n"
                                                             << logText;
    if (accounted[i].ms >= 100) {
      EXPECT_NEAR(heard[i].hz, accounted[i].hz, 5 + accounted[i].cuts * 1000.0 / 2 / accounted[i].ms)
          << "stretch " << i << ", " << accounted[i].cuts << " cuts";
    }
  }
}

// The speaker through SDL's audio: 440 Hz for 500 ms becomes that many samples
// of a square wave of that frequency. A loaded machine may starve the device
// for a moment (an underrun is a run of silence, after which the queue's lead
// is restored): the tone comes whole but for what the host's account says,
// against the trace of the same program run headless.
TEST(SdlWindow, TheSpeakerPlaysThroughTheAudioDevice) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  const Outcome run = runSdl(kProbe, "beep", "", true,
                             "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw BORVIK_AUDIO_LOG=audio-log.txt",
                             "env -u DISPLAY BORVIK_HOST=headless BORVIK_OUT=out " + kProbe + " beep >/dev/null",
                             {"audio-log.txt", "out/trace.jsonl"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string& logText = run.files.at("audio-log.txt");
  const AudioLog log = audioLogOf(logText);
  ASSERT_TRUE(log.read) << "no audio log";
  uint64_t dropped = 0;
  for (const auto& [from, samples] : log.drops) dropped += samples;
  std::vector<int16_t> samples(run.audio.size() / 2);
  std::memcpy(samples.data(), run.audio.data(), samples.size() * 2);
  auto loud = [](int16_t v) { return std::abs(v) > 100; };
  const auto first = std::find_if(samples.begin(), samples.end(), loud);
  ASSERT_NE(first, samples.end()) << "no sound";
  const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
  // Sign changes between the tone's samples, and its length without the gaps.
  int crossings = 0;
  size_t zeros = 0;
  long gapSamples = 0;
  bool negative = *first < 0;
  for (auto it = first; it != last; ++it) {
    if (*it == 0) {
      ++zeros;
      continue;
    }
    if (zeros >= kGapSamples) gapSamples += long(zeros);
    zeros = 0;
    crossings += (*it < 0) != negative;
    negative = *it < 0;
  }
  const double seconds = double(last - first - gapSamples) / kRateHz;
  EXPECT_GE(seconds, 0.5 - double(dropped) / kRateHz - 0.002) << logText;
  EXPECT_LE(seconds, 0.5 + 0.002) << logText;
  if (dropped == 0) {
    EXPECT_NEAR(seconds, 0.5, 0.002);
  }
  // Each drop's cut may add or take a sign change.
  EXPECT_NEAR(crossings / 2 / seconds, 440, 1 + double(log.drops.size()) / 2 / seconds) << logText;
  expectTheTonesOfTheTrace(log, run.files.at("out/trace.jsonl"), logText);
  expectHeardAsAccounted(tonesOfAudio(run.audio), tonesHeardByAccount(log), logText);
}

// Shell commands that return once the window shows on the screen (its
// capture, trimmed of black, is more than a pixel), leaving it in window.png.
const std::string kUntilTheWindowShows =
    "for i in $(seq 200); do sleep 0.05; import -window root png:- | convert png:- -trim +repage window.png; "
    "[ \"$(identify -format %wx%h window.png)\" != 1x1 ] && break; done; ";

// The picture on the virtual screen, as ImageMagick sees it, against
// ImageMagick's own scaling of the headless screenshot of the same still
// picture: sharp scaling is its area-weighted -scale to the 4:3 box (within
// one level of 255, for weights in 256ths), integer scaling its -scale by the
// whole factor, pixel for pixel. The window's size follows BORVIK_SCALE. The
// "changes" picture is presented four times: whole, again after its DAC
// changed, then only the window rows of the picture rows drawn over (the
// band's edges blend with the rows next to it, which did not change), and
// then only the columns of two boxes (their edges blend with the columns next
// to them at a size that is no whole multiple).
TEST(SdlWindow, TheWindowShowsMode13AsImageMagickScalesIt) {
  if (!haveXvfb() || !haveImport()) GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
  const struct {
    const char* env;
    const char* size;
    const char* fuzz;
    const char* picture;
  } kCases[] = {{"BORVIK_SCALE=3", "960x720", "1%", "graphics"},
                {"BORVIK_SCALE=2", "640x480", "1%", "graphics"},
                {"BORVIK_SCALE=3 BORVIK_SCALING=integer", "960x600", "0", "graphics"},
                {"BORVIK_SCALE=2 BORVIK_SCALING=integer", "640x400", "0", "graphics"},
                {"BORVIK_SCALE=3", "960x720", "1%", "changes"},
                {"BORVIK_SCALE=2 BORVIK_SCALING=integer", "640x400", "0", "changes"},
                {"BORVIK_WINDOW_SIZE=1000x700", "933x700", "1%", "changes"}};
  // Waits for the window, then 0.6 s (the picture's changes come within
  // 0.3 s of virtual time, which runs with the wall clock), then until the
  // picture on the screen holds still (two captures agree pixel for pixel);
  // keeps it trimmed of the letterbox and ends the program (the shell's
  // process, which became the program).
  const std::string capture = "sh -c '{ " + kUntilTheWindowShows +
                              "sleep 0.6; "
                              "for i in $(seq 40); do sleep 0.05; cp window.png last.png; "
                              "import -window root png:- | convert png:- -trim +repage window.png; "
                              "[ \"$(compare -metric AE window.png last.png null: 2>&1)\" = 0 ] && "
                              "echo $(identify -format %wx%h window.png) > size.txt && kill $$ && break; done; } & "
                              "exec \"$0\" \"$@\"' ";
  for (const auto& c : kCases) {
    const std::string reference =
        std::string("BORVIK_HOST=headless BORVIK_OUT=out BORVIK_SHOT_AT=900 BORVIK_TIMEOUT_MS=1000 ") + kProbe +
        " wait " + c.picture + " >/dev/null; convert out/shot-900.png -scale '" + c.size +
        "!' reference.png; compare -metric AE -fuzz " + c.fuzz + " window.png reference.png null: 2>&1";
    const Outcome run = runSdl(capture + kProbe, std::string("wait ") + c.picture, "5000 esc\n", true, c.env,
                               reference);
    EXPECT_EQ(run.size, std::string(c.size) + "\n") << c.env << " " << c.picture;
    EXPECT_EQ(run.afterwards, "0") << c.env << " " << c.picture << ": pixels that differ";
  }
}

// The text screen in a window of its own size (640 x 400, whole multiples:
// pixel for pixel) shows, at every capture, one of the pictures of the same
// moments of a headless run: the lines written after the first picture and a
// word written over part of one, the blinking star and the cursor in one of
// their phases. Fourteen captures, each after a random wait of up to 255 ms
// (longer than the star's phase: on a loaded machine a capture tends to
// follow a present, and evenly spaced ones kept step with the blink), see the
// star and the cursor each in both phases (the blink reaches the window, and
// the cursor leaves no trace behind). A capture may fall between two
// rectangles of one present.
TEST(SdlWindow, TheWindowShowsTheTextScreenAsTheHeadlessRunDoes) {
  if (!haveXvfb() || !haveImport()) GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
  // The window sits centred on the 1280 x 1024 screen, at (320, 312).
  const std::string capture =
      "sh -c '{ " + kUntilTheWindowShows +
      "sleep 0.8; "
      "for i in $(seq 14); do "
      "sleep $(od -An -N1 -tu1 /dev/urandom | awk '\"'\"'{ printf \"%.3f\", $1 / 1000 }'\"'\"'); "
      "import -window root png:- | convert png:- -crop 640x400+320+312 +repage cap$i.png; "
      "done; kill $$; } & exec \"$0\" \"$@\"' ";
  std::string times;
  for (int ms = 1000; ms < 1500; ms += 57) times += (times.empty() ? "" : ",") + std::to_string(ms);
  // A line a capture: the star's cell (column 30, row 3) and the cursor's
  // (column 1, row 6) as signatures of their pixels, then the headless
  // pictures the capture is.
  const std::string matches =
      "BORVIK_HOST=headless BORVIK_OUT=out BORVIK_SHOT_AT=" + times + " BORVIK_TIMEOUT_MS=1500 " + kProbe +
      " wait text >/dev/null; for c in cap*.png; do "
      "echo -n \"$(convert $c -crop 8x16+232+32 +repage png:- | identify -format %# -) \"; "
      "echo -n \"$(convert $c -crop 8x16+0+80 +repage png:- | identify -format %# -)\"; "
      "for s in out/shot-*.png; do [ \"$(compare -metric AE $c $s null: 2>&1)\" = 0 ] && echo -n \" $s\"; done; "
      "echo; done";
  const Outcome run = runSdl(capture + kProbe, "wait text", "20000 esc\n", true,
                             "BORVIK_WINDOW_SIZE=640x400 BORVIK_SCALING=integer", matches);
  std::istringstream lines(run.afterwards);
  std::set<std::string> stars, cursors;
  int captures = 0, unmatched = 0;
  for (std::string line; std::getline(lines, line); ++captures) {
    std::istringstream words(line);
    std::string star, cursor, shot;
    words >> star >> cursor;
    stars.insert(star);
    cursors.insert(cursor);
    if (!(words >> shot)) ++unmatched;
  }
  EXPECT_EQ(captures, 14) << run.afterwards;
  EXPECT_LE(unmatched, 2) << "captures like no headless picture:\n" << run.afterwards;
  EXPECT_EQ(stars.size(), 2u) << "the star's cell in one phase only:\n" << run.afterwards;
  EXPECT_EQ(cursors.size(), 2u) << "the cursor's cell in one phase only:\n" << run.afterwards;
}

// The window's own settings, checked as the machine's are: one line naming
// the setting, exit code 2, before a window is opened.
TEST(SdlWindow, AMalformedWindowSettingIsOneLineAndExitCode2) {
  const struct {
    const char* env;
    const char* line;
  } kCases[] = {{"BORVIK_SCALING=wide", "BORVIK_SCALING=wide: expected sharp or integer\n"},
                {"BORVIK_SCALING=", "BORVIK_SCALING=: expected sharp or integer\n"},
                {"BORVIK_PAUSE_ON_FOCUS_LOSS=yes", "BORVIK_PAUSE_ON_FOCUS_LOSS=yes: expected 0 or 1\n"}};
  for (const auto& c : kCases) {
    const Outcome run = runSdl(kProbe, "", "100 space\n", false, c.env);
    EXPECT_EQ(run.exitCode, 2) << c.env;
    EXPECT_EQ(run.err, c.line);
  }
}

// Runs the rest of the command line while sdl_xclient does its actions on the
// window; the command's end waits for sdl_xclient's (which ends its sleeps when
// the window goes), so that what it wrote is there to read.
std::string withActions(const std::string& actions) {
  return std::string("sh -c '\"") + BORVIK_XCLIENT + "\" " + actions +
         " & x=$!; \"$0\" \"$@\"; rc=$?; wait $x; exit $rc' ";
}

// Closing the window ends the program at once with exit code 255.
TEST(SdlWindow, ClosingTheWindowEndsTheProgramWith255) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  const Outcome run = runSdl(withActions("close") + kProbe, "wait", "20000 esc\n", true);
  EXPECT_EQ(run.exitCode, 255) << run.err;
  EXPECT_NE(run.out.find("Press [esc] to end ..."), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Bye"), std::string::npos) << run.out;
}

// F12 writes the display at its native size into the current folder: the
// same picture, pixel for pixel as ImageMagick reads them, as the headless
// screenshot of the same moment (a still picture).
TEST(SdlWindow, F12WritesTheDisplayAsTheHeadlessScreenshotShowsIt) {
  if (!haveXvfb() || !haveImport()) GTEST_SKIP() << "Xvfb or ImageMagick is not installed";
  const std::string headlessShot = "BORVIK_HOST=headless BORVIK_OUT=out BORVIK_SHOT_AT=900 BORVIK_TIMEOUT_MS=1000 " +
                                   kProbe +
                                   " wait graphics >/dev/null; compare -metric AE borvik2-000.png out/shot-900.png "
                                   "null: 2>&1; echo; identify -format %wx%h borvik2-000.png";
  const Outcome run = runSdl(withActions("key F12 close") + kProbe, "wait graphics", "20000 esc\n", true, "",
                             headlessShot);
  EXPECT_EQ(run.exitCode, 255) << run.err;
  EXPECT_EQ(run.afterwards, "0\n320x200");  // no pixel differs; native size
}

// The marks sdl_xclient wrote: each action's wall milliseconds since it found the window.
std::map<std::string, long> marksOf(const std::string& text) {
  std::map<std::string, long> marks;
  std::istringstream in(text);
  std::string action;
  for (long ms; in >> action >> ms;) marks[action] = ms;
  return marks;
}

// While the window has lost the keyboard's focus virtual time stands still.
// The script's Esc comes at 1.5 virtual seconds; the focus goes as soon as
// the window is shown and comes back 4 wall seconds later. Virtual time runs
// ahead of the wall clock by a quarter of a second at the most (while the
// program waits for a key with nothing to show or sound), so with the pause
// the window is still there when the focus returns and lives on for the
// virtual time not yet spent (less what ran before the window was found);
// without it the program ends
// while the focus is away, unless the host ran at less than three eighths of
// real time. Each bound is measured within its own run.
TEST(SdlWindow, LosingTheFocusStopsVirtualTime) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  constexpr long kEscMs = 1500, kAwayMs = 4000;
  // Virtual time that may pass before sdl_xclient finds the window and takes the focus.
  constexpr long kBeforeFoundMs = 200;
  const std::string away = withActions("marks marks.txt unfocus sleep " + std::to_string(kAwayMs) + " focus gone");
  const std::string script = std::to_string(kEscMs) + " esc\n";
  const Outcome paused = runSdl(away + kProbe, "wait", script, true, "", "", {"marks.txt"});
  const Outcome running = runSdl(away + kProbe, "wait", script, true, "BORVIK_PAUSE_ON_FOCUS_LOSS=0", "",
                                 {"marks.txt"});
  for (const Outcome* run : {&paused, &running}) {
    EXPECT_EQ(run->exitCode, 0) << run->err;
    EXPECT_NE(run->out.find("Bye"), std::string::npos) << run->out;
  }
  auto p = marksOf(paused.files.at("marks.txt")), r = marksOf(running.files.at("marks.txt"));
  ASSERT_TRUE(p.count("unfocus") && p.count("focus") && p.count("gone")) << paused.files.at("marks.txt");
  EXPECT_GE(p["gone"] - p["focus"], kEscMs - p["unfocus"] - kBeforeFoundMs)
      << "paused: focus back at " << p["focus"] << " ms, window gone at " << p["gone"] << " ms";
  // Without the pause the window went during the 4 s away, before the focus came back.
  EXPECT_TRUE(r.count("gone") && !r.count("focus")) << "not paused:\n" << running.files.at("marks.txt");
}

// While the program waits in the BIOS for a key over a still picture in mode
// 13h, nothing it shows or sounds can change until a key comes: the host
// sleeps a quarter of a second at a time instead of waking a hundred times a
// second to keep virtual time within 10 ms of the wall clock. Its main
// thread's voluntary context switches over 1.5 s of the wait stay far below
// the 150 a 10 ms pace takes (a loaded machine wakes it less, never more), and
// the key that then comes is taken.
TEST(SdlWindow, AProgramWaitingForAKeyWakesTheHostAFewTimesASecond) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  const fs::path counter = headless::scratch("wakes") / "wakes.sh";
  std::ofstream(counter) << "\"$@\" & p=$!\n"
                            "switches() { awk '/^voluntary_ctxt_switches/ {print $2}' /proc/$p/task/$p/status; }\n"
                            "sleep 1.5; a=$(switches); sleep 1.5; b=$(switches)\n"
                            "echo $((b - a)) >wakes.txt\n"
                            "wait $p\n";
  const Outcome run = runSdl(withActions("sleep 3500 key Escape") + "sh '" + counter.string() + "' " + kProbe,
                             "wait graphics", "", true, "", "", {"wakes.txt"});
  fs::remove(counter);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Bye"), std::string::npos) << run.out;
  const std::string& wakes = run.files.at("wakes.txt");
  ASSERT_FALSE(wakes.empty());
  EXPECT_LT(std::stol(wakes), 40) << "voluntary context switches in 1.5 s of the wait";
}

// The rewind key (F2) goes back five seconds of virtual time, here to the
// start: the program begins again and the key before it is forgotten. The
// save key (F5) writes the run's state into the states folder, the load key
// (F6) goes back to it: the key between them is forgotten. The recordings
// hold what was finally played.
TEST(SdlWindow, RewindAndLoadForgetTheKeysAfterTheirMoment) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  const std::string env = "BORVIK_RECORD=\"$PWD/rec.txt\" BORVIK_STATES=\"$PWD/states\"";
  auto keysOf = [](const std::string& recording) {
    std::string keys;
    std::istringstream in(recording);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string ms, key;
      words >> ms >> key;
      if (key == "hold") words >> key;
      keys += key + ";";
    }
    return keys;
  };
  const Outcome rewound = runSdl(withActions("key a sleep 300 key F2 sleep 300 key Escape") + kProbe, "wait", "", true,
                                 env, "", {"rec.txt"});
  EXPECT_EQ(rewound.exitCode, 0) << rewound.err;
  EXPECT_EQ(keysOf(rewound.files.at("rec.txt")), "esc;");
  // The greeting again: the program began anew.
  const std::string prompt = "Press [esc] to end ...";
  const size_t first = rewound.out.find(prompt);
  ASSERT_NE(first, std::string::npos) << rewound.out;
  EXPECT_NE(rewound.out.find(prompt, first + 1), std::string::npos) << rewound.out;

  const Outcome loaded = runSdl(withActions("key a sleep 300 key F5 sleep 200 key b sleep 300 key F6 sleep 300 "
                                            "key c sleep 200 key Escape") +
                                    kProbe,
                                "wait", "", true, env, "", {"rec.txt", "states/sdl_probe.state"});
  EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
  EXPECT_EQ(keysOf(loaded.files.at("rec.txt")), "a;c;esc;");
  EXPECT_EQ(loaded.files.at("states/sdl_probe.state").rfind("# Borvik 2 state\n# program sdl_probe\n", 0), 0u);
  EXPECT_NE(loaded.err.find("/states/sdl_probe.state"), std::string::npos) << loaded.err;
}

// --- A run recorded in the window replays the same headless ---------------------

// The data files the window run opened, in order, as strace saw them.
std::vector<std::string> opensOfStrace(const std::string& log, const fs::path& dataDir) {
  std::vector<std::string> names;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t call = line.find("openat(AT_FDCWD, \"");
    const size_t result = line.rfind(") = ");
    if (call == std::string::npos || result == std::string::npos || line[result + 4] == '-') continue;
    const size_t begin = call + 18;
    const fs::path path = line.substr(begin, line.find('"', begin) - begin);
    if ((path.is_relative() || path.parent_path() == dataDir) && fs::is_regular_file(dataDir / path.filename()))
      names.push_back(path.filename().string());
  }
  return names;
}

std::vector<std::string> opensOfTrace(const std::string& trace) {
  std::vector<std::string> names;
  for (const support::TraceEvent& e : support::parseTrace(trace))
    if (e.ev == "open" && e["ok"] == "true") names.push_back(e["name"]);
  return names;
}

bool haveStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// The game played in the window by keys pressed on the X display, recorded,
// and the recording replayed headless: the replay opens the same files in the
// same order (strace's view of the window run), sounds the same tones (the
// window's audio device, through SDL's disk driver), shows the same text and
// ends with the same exit code. The path: the greeting, the title pictures
// (14 s on the wall clock, as in any window run), both menus, room 1, a walk
// to the right and two throws, then Ctrl-Break. Neither the menus nor the
// room read keys through the text service, so the break waits for the prompt
// after the hero is beaten, 37.5 s in: the longest window test, for the
// whole path.
TEST(SdlWindow, ARunRecordedInTheWindowReplaysTheSameHeadless) {
  const fs::path dataDir = BORVIK_DATA_DIR;
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  if (!fs::exists(kGamePath) || !fs::exists(dataDir / "kel13.kel")) GTEST_SKIP() << "the game or its data is not built";
  const std::string data = "'" + dataDir.string() + "'";
  const std::string tap = " sleep 100 release ";
  const std::string keys = withActions(
      "sleep 700 press space" + tap + "space sleep 15300 press Return" + tap + "Return sleep 600 press Return" + tap +
      "Return sleep 1200 press Right sleep 1200 release Right sleep 100 press Insert" + tap +
      "Insert sleep 800 press Insert" + tap + "Insert sleep 600 press Control_L press Pause" + tap +
      "Pause release Control_L");
  const bool strace = haveStrace();
  const std::string program = keys + (strace ? "strace -f -qq --seccomp-bpf -e trace=openat -o opens.txt " : "") +
                              "env -C " + data + " " + kGame;
  const std::string replay = "d=$PWD; cd " + data +
                             " && env -u DISPLAY BORVIK_HOST=headless BORVIK_INPUT=$d/rec.txt "
                             "BORVIK_OUT=$d/out BORVIK_TIMEOUT_MS=60000 " +
                             kGame + " >$d/replay.txt; echo $? >$d/replay-code.txt";
  const Outcome run = runSdl(
      program, "", "", true,
      "BORVIK_RECORD=\"$PWD/rec.txt\" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=\"$PWD/audio.raw\" "
      "BORVIK_AUDIO_LOG=\"$PWD/audio-log.txt\"",
      replay,
      {"opens.txt", "rec.txt", "audio.raw", "audio-log.txt", "out/trace.jsonl", "replay.txt", "replay-code.txt"});
  const std::string& trace = run.files.at("out/trace.jsonl");
  EXPECT_EQ(run.exitCode, 255) << run.err;
  EXPECT_EQ(run.files.at("replay-code.txt"), "255\n") << run.files.at("rec.txt");
  EXPECT_EQ(run.files.at("replay.txt"), run.out);
  const std::vector<std::string> opens = opensOfTrace(trace);
  EXPECT_NE(std::find(opens.begin(), opens.end(), "kel13.kel"), opens.end()) << "room 1 not reached";
  if (strace) {
    EXPECT_EQ(opensOfStrace(run.files.at("opens.txt"), dataDir), opens);
  }
  // The sound: every tone heard as the host's account says. SDL's disk
  // driver plays a few percent slower than the wall clock (it sleeps a
  // buffer's time after each write), so the queue runs long and is mended in
  // the speaker's silences; a stall of the loaded host may part a tone with an
  // underrun's silence, and a queue at its limit drops samples: the host
  // says where (BORVIK_AUDIO_LOG), in the samples of the window run's own
  // speaker, whose tones it lists. Those are the replay's tones, in order and
  // to a sample long each; where they start is the window run's to say. The
  // greeting's tone comes first.
  const std::string& logText = run.files.at("audio-log.txt");
  const AudioLog log = audioLogOf(logText);
  ASSERT_TRUE(log.read) << "no audio log";
  expectTheTonesOfTheTrace(log, trace, logText);
  const std::vector<Tone> accounted = tonesHeardByAccount(log);
  const std::vector<Tone> heard = tonesOfAudio(run.files.at("audio.raw"));
  ASSERT_FALSE(accounted.empty());
  ASSERT_FALSE(heard.empty());
  EXPECT_NEAR(heard.front().hz, accounted.front().hz, 5 + accounted.front().cuts * 1000.0 / 2 / accounted.front().ms)
      << logText;
  EXPECT_NEAR(heard.front().ms, accounted.front().ms, 2 * 1000.0 / kRateHz) << logText;
  expectHeardAsAccounted(heard, accounted, logText);
}

// --- The window's desktop settings ------------------------------------------------

// The marks of sdl_xclient in the order written: each action's name and wall milliseconds.
std::vector<std::pair<std::string, long>> marksInOrder(const std::string& text) {
  std::vector<std::pair<std::string, long>> marks;
  std::istringstream in(text);
  std::string action;
  for (long ms; in >> action >> ms;) marks.emplace_back(action, ms);
  return marks;
}

// The virtual milliseconds of each tap of a key in a recording (absolute or +relative times).
std::vector<long> tapsOf(const std::string& recording, const std::string& key) {
  std::vector<long> taps;
  std::istringstream in(recording);
  long previous = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string time, name;
    if (!(fields >> time >> name) || time[0] == '#') continue;
    const long t = time[0] == '+' ? previous + std::stol(time.substr(1)) : std::stol(time);
    previous = t;
    if (name == key || (name == "hold" && fields >> name && name == key)) taps.push_back(t);
  }
  return taps;
}

// The pause key stops virtual time and says so in the window's title. Keys
// pressed before and after a pause of 3 wall seconds: the recording (virtual
// time) has them closer than the X client's marks (wall time) by about the
// pause, since virtual time runs ahead of the wall clock by a quarter of a
// second at the most (kSlackMs leaves room for it).
TEST(SdlWindow, ThePauseKeyStopsVirtualTimeAndSaysSoInTheTitle) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  constexpr long kPauseMs = 3000, kSlackMs = 500;
  // The title is looked at half a second after each press of the pause key, time enough for the host to see it.
  const std::string actions = withActions(
      "marks marks.txt press x release x sleep 100 key Pause sleep 500 title sleep " + std::to_string(kPauseMs - 500) +
      " key Pause sleep 500 title press a release a sleep 100 key Escape gone");
  const Outcome run = runSdl(actions + kProbe, "wait", "", true, "BORVIK_RECORD=\"$PWD/rec.txt\"", "",
                             {"marks.txt", "rec.txt"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("title Borvik 2 - paused\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("title Borvik 2\n"), std::string::npos) << run.out;
  long wallX = -1, wallA = -1;
  int presses = 0;
  for (const auto& [action, ms] : marksInOrder(run.files.at("marks.txt")))
    if (action == "press") (presses++ == 0 ? wallX : wallA) = ms;
  const std::vector<long> x = tapsOf(run.files.at("rec.txt"), "x"), a = tapsOf(run.files.at("rec.txt"), "a");
  ASSERT_EQ(x.size(), 1u) << run.files.at("rec.txt");
  ASSERT_EQ(a.size(), 1u) << run.files.at("rec.txt");
  ASSERT_GE(wallA - wallX, kPauseMs) << run.files.at("marks.txt");
  EXPECT_LE(a[0] - x[0], wallA - wallX - kPauseMs + kSlackMs)
      << "virtual " << a[0] - x[0] << " ms, wall " << wallA - wallX << " ms";
}

// A folder of XDG base folders for the launcher's runs, with a user-dirs.dirs
// whose pictures folder is $HOME/Bilder.
fs::path xdgFolders(const std::string& name, const std::string& config) {
  const fs::path dir = headless::scratch("xdg-" + name);
  fs::create_directories(dir / "config" / "borvik2");
  fs::create_directories(dir / "home");
  std::ofstream(dir / "config" / "user-dirs.dirs")
      << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  std::ofstream(dir / "config" / "borvik2" / "borvik2.conf") << config;
  return dir;
}

std::string xdgEnvironment(const fs::path& dir) {
  return "HOME='" + (dir / "home").string() + "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' XDG_DATA_HOME='" +
         (dir / "data").string() + "' XDG_STATE_HOME='" + (dir / "state").string() + "'";
}

const std::string kLauncherPath = std::string(BORVIK_BIN_DIR) + "/borvik2";

bool haveLauncherAndData() {
  return fs::exists(kLauncherPath) && fs::exists(kGamePath) && fs::exists(fs::path(BORVIK_DATA_DIR) / "kel13.kel");
}

// Through the launcher, F12 writes into $XDG_PICTURES_DIR/borvik2 under a
// date-and-time name and says where; closing the window then ends the whole
// run with exit code 0.
TEST(SdlWindow, TheScreenshotKeyWritesIntoTheXdgPicturesFolder) {
  if (!haveXvfb() || !haveImport()) GTEST_SKIP() << "Xvfb or ImageMagick is not installed";
  if (!haveLauncherAndData()) GTEST_SKIP() << "the launcher, the game or its data is not built";
  const fs::path xdg = xdgFolders("shot", "");
  const fs::path folder = xdg / "home" / "Bilder" / "borvik2";
  const Outcome run = runSdl(withActions("sleep 800 key F12 sleep 500 close") + "'" + kLauncherPath + "'",
                             "--no-intro --data '" + std::string(BORVIK_DATA_DIR) + "'", "", true, xdgEnvironment(xdg),
                             "identify -format %wx%h '" + folder.string() + "'/borvik2-*.png");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<fs::path> shots;
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder)) shots.push_back(entry.path());
  ASSERT_EQ(shots.size(), 1u) << run.err;
  const std::string name = shots[0].filename().string();
  // borvik2-YYYY-MM-DD-HHMMSS.png
  EXPECT_EQ(name.size(), std::string("borvik2-2026-12-25-013000.png").size()) << name;
  EXPECT_EQ(name.rfind("borvik2-20", 0), 0u) << name;
  EXPECT_NE(run.err.find("screenshot " + shots[0].string() + "\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.afterwards, "640x400");  // the greeting's text screen at its native size
  fs::remove_all(xdg);
}

// --- Messages over the picture and fast-forward ----------------------------------------

// A headless replay of a program in the data folder: its trace. With no
// time-out given it ends where the script's end line says, or at the default.
std::string headlessTrace(const std::string& program, const std::string& script, const std::string& timeoutMs = "",
                          const std::string& args = "") {
  const fs::path dir = headless::scratch("sdl-replay");
  std::ofstream(dir / "input.txt") << script;
  const std::string timeout = timeoutMs.empty() ? "" : " BORVIK_TIMEOUT_MS=" + timeoutMs;
  std::system(("cd '" BORVIK_DATA_DIR "' && env BORVIK_HOST=headless BORVIK_OUT='" + (dir / "out").string() +
               "' BORVIK_INPUT='" + (dir / "input.txt").string() + "'" + timeout + " '" + BORVIK_BIN_DIR + "/" +
               program + "' " + args + " >/dev/null 2>&1")
                  .c_str());
  const std::string trace = readText(dir / "out" / "trace.jsonl");
  fs::remove_all(dir);
  return trace;
}

// A message is drawn over the picture in the window only: the volume key's
// and then the screenshot key's, while the first still shows, leave the
// screenshot the headless picture of the same still moment pixel for pixel,
// the recording the script's keys alone, and its headless replay the
// script's own trace; the window's picture meanwhile differs from the
// headless one in the message's corner alone (its top left), and matches it
// again once the message has faded (after about two and a half seconds).
TEST(SdlWindow, MessagesStayOutOfTheScreenshotTheRecordingAndTheTrace) {
  if (!haveXvfb() || !haveImport()) GTEST_SKIP() << "Xvfb or ImageMagick is not installed";
  const std::string capture = "import -window root png:- | convert png:- -trim +repage ";
  const std::string actions = kUntilTheWindowShows + "sleep 0.5; \"" + std::string(BORVIK_XCLIENT) +
                              "\" key F8 sleep 200 key F12 sleep 300; " + capture + "with.png; sleep 3; " + capture +
                              "after.png; kill $$";
  const std::string program = "sh -c '{ " + actions + "; } & exec \"$0\" \"$@\"' " + kProbe;
  const std::string reference = std::string("BORVIK_HOST=headless BORVIK_OUT=out BORVIK_SHOT_AT=900 ") + kProbe +
                                " wait graphics >/dev/null; convert out/shot-900.png -scale '960x720!' ref.png; "
                                "echo $(compare -metric AE shots/*.png out/shot-900.png null: 2>&1) "
                                "$(compare -metric AE -fuzz 1% with.png ref.png null: 2>&1) "
                                "$(convert with.png -fill black -draw 'rectangle 0,0 820,70' a.png; "
                                "convert ref.png -fill black -draw 'rectangle 0,0 820,70' b.png; "
                                "compare -metric AE -fuzz 1% a.png b.png null: 2>&1) "
                                "$(compare -metric AE -fuzz 1% after.png ref.png null: 2>&1)";
  const Outcome run = runSdl(program, "wait graphics", "20000 esc\n", true,
                             "BORVIK_SCALE=3 BORVIK_SCREENSHOTS=\"$PWD/shots\" BORVIK_RECORD=\"$PWD/rec.txt\"",
                             reference, {"rec.txt"});
  std::istringstream counts(run.afterwards);
  long shotDiffers = -1, windowDiffers = -1, outsideDiffers = -1, afterDiffers = -1;
  counts >> shotDiffers >> windowDiffers >> outsideDiffers >> afterDiffers;
  EXPECT_EQ(shotDiffers, 0) << run.afterwards << run.err;  // the screenshot has no message
  EXPECT_GT(windowDiffers, 500) << run.afterwards;         // the window showed it
  EXPECT_EQ(outsideDiffers, 0) << run.afterwards;          // in its corner only
  EXPECT_EQ(afterDiffers, 0) << run.afterwards;            // and it faded
  EXPECT_NE(run.err.find("screenshot "), std::string::npos) << run.err;
  // The recording: comments and no key but the script's (the run was ended before its Esc).
  std::istringstream rec(run.files.at("rec.txt"));
  for (std::string line; std::getline(rec, line);) EXPECT_TRUE(line.empty() || line[0] == '#') << line;
  EXPECT_EQ(headlessTrace("../tests/e2e/sdl_probe", run.files.at("rec.txt"), "1000", "wait graphics"),
            headlessTrace("../tests/e2e/sdl_probe", "", "1000", "wait graphics"));
}

// Where two traces part: the first line that differs, or empty when they are the same.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::istringstream as(a), bs(b);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool moreA = bool(std::getline(as, la)), moreB = bool(std::getline(bs, lb));
    if (!moreA && !moreB) return "";
    if (moreA != moreB || la != lb)
      return "line " + std::to_string(line) + ": " + (moreA ? la : "(end)") + " against " + (moreB ? lb : "(end)");
  }
}

// Fast-forward held (Tab, sent as a press with no release) through a whole
// session of the launcher: the intro, then the game's greeting and title,
// played from a recording (no keys for the intro, which ends by itself; the
// space bar and an end at 12 s for the game) and recorded anew. The X
// client's events go to one window, so the game's window is sent its own
// press. Each part of the new recording replays headless, to the end its
// own end line says, to the trace of the part played (the game's ends at the
// played end's moment: the window's replay ended there and its recording
// says it was quit then), as does the recording of the same session without
// fast-forward; the game follows the
// intro (nothing is cancelled); and the session with it takes at most a
// third of the wall time of the session without (the pacing allows 8 times).
TEST(SdlWindow, FastForwardSpeedsThroughTheIntroAndTheTitleWithoutChangingTheRun) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  if (!haveLauncherAndData() || !fs::exists(std::string(BORVIK_BIN_DIR) + "/intro"))
    GTEST_SKIP() << "the programs or their data are not built";
  const struct {
    const char* program;
    const char* played;
  } kParts[] = {{"intro", ""}, {"game", "500 space\n# end 12000 quit\n"}};
  const fs::path xdg = xdgFolders("fast", "");
  for (const auto& part : kParts) std::ofstream(xdg / (std::string("played.") + part.program)) << part.played;
  const std::string held = "sh -c '{ \"" + std::string(BORVIK_XCLIENT) + "\" press Tab gone; \"" + BORVIK_XCLIENT +
                           "\" press Tab gone; } & x=$!; \"$0\" \"$@\"; rc=$?; wait $x; exit $rc' ";
  double wall[2] = {0, 0};
  for (const bool fast : {false, true}) {
    const Outcome run = runSdl((fast ? held : "") + "'" + kLauncherPath + "'",
                               "--data '" + std::string(BORVIK_DATA_DIR) + "' --replay '" + (xdg / "played").string() +
                                   "' --record \"$PWD/rec\"",
                               "", true, xdgEnvironment(xdg), "", {"rec.intro", "rec.game"});
    wall[fast] = run.wallSeconds;
    const char* with = fast ? " with fast-forward" : " without fast-forward";
    EXPECT_EQ(run.exitCode, 0) << with << run.err;
    for (const auto& part : kParts) {
      const std::string recorded = headlessTrace(part.program, run.files.at(std::string("rec.") + part.program));
      const std::string played = headlessTrace(part.program, part.played);
      ASSERT_FALSE(played.empty()) << part.program;
      EXPECT_EQ(firstDifference(recorded, played), "") << part.program << with;
    }
  }
  std::printf("the intro and the title in a window: %.1f s of wall time with fast-forward, %.1f s without\n", wall[1],
              wall[0]);
  EXPECT_LE(wall[1], wall[0] / 3) << "with fast-forward " << wall[1] << " s, without " << wall[0] << " s";
  fs::remove_all(xdg);
}

// A recording that does not say when its run began (no "# started at" line:
// one from before recordings said it, or one written by hand) replays in a
// window as it does headless: both begin at 12:00:00, where a headless run
// begins, not at the window's local time, which would put the timer's ticks
// elsewhere and part the two at the first picture they pace (a refresh
// apart, within the first second at most times of day; the title's fade
// after the space bar is before the end line's moment too). Each replay,
// recorded again, says that time in its head, the rest as the old recording
// had it; the window's new recording replays headless to the old one's trace.
TEST(SdlWindow, ARecordingWithoutItsStartReplaysInTheWindowAtTheHeadlessStart) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  if (!fs::exists(kGamePath) || !fs::exists(fs::path(BORVIK_DATA_DIR) / "kel13.kel"))
    GTEST_SKIP() << "the game or its data is not built";
  const std::string head = "# Keys of a recorded run: <ms> <key> is a tap, <ms> hold <key> <ms> a longer press.\n";
  const std::string keys = "500 space\n# end 9000 quit\n";
  const std::string data = "'" + std::string(BORVIK_DATA_DIR) + "'";
  const std::string headlessAgain = "d=$PWD; cd " + data +
                                    " && env -u DISPLAY BORVIK_HOST=headless BORVIK_INPUT=$d/input.txt "
                                    "BORVIK_RECORD=$d/headless.txt " +
                                    kGame + " >/dev/null";
  const Outcome run = runSdl("env -C " + data + " " + kGame, "", head + keys, true, "BORVIK_RECORD=\"$PWD/rec.txt\"",
                             headlessAgain, {"rec.txt", "headless.txt"});
  const std::string again = head + "# started at 12:00:00.000\n" + keys;
  EXPECT_EQ(run.files.at("rec.txt"), again) << run.err;
  EXPECT_EQ(run.files.at("headless.txt"), again) << run.afterwards;
  const std::string old = headlessTrace("game", head + keys);
  ASSERT_FALSE(old.empty());
  EXPECT_EQ(firstDifference(headlessTrace("game", run.files.at("rec.txt")), old), "");
}

// A configuration file that binds other keys to the machine's space bar and
// Enter plays the game into room 1 with them; the recording holds the keys
// the machine received (space and enter), and replays headless into room 1
// too (to the quit key's moment, where the recording's end line has the
// replay end, just after room 1 is reached at about 27 s). The quit key ends the whole
// run with exit code 0.
TEST(SdlWindow, RemappedKeysPlayIntoRoom1AndTheRecordingHoldsTheMachinesKeys) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  if (!haveLauncherAndData()) GTEST_SKIP() << "the launcher, the game or its data is not built";
  const fs::path xdg = xdgFolders("keys", "[keys]\nspace = k\nenter = j, kpenter\nquit = q\n");
  const std::string tap = " sleep 100 release ";
  const std::string keys = withActions("sleep 700 press k" + tap + "k sleep 15300 press j" + tap +
                                       "j sleep 600 press KP_Enter" + tap + "KP_Enter sleep 11000 key q gone");
  const std::string data = "'" + std::string(BORVIK_DATA_DIR) + "'";
  const std::string replay = "d=$PWD; cd " + data +
                             " && env -u DISPLAY BORVIK_HOST=headless BORVIK_INPUT=$d/rec.game "
                             "BORVIK_OUT=$d/out BORVIK_TIMEOUT_MS=30000 " +
                             kGame + " >/dev/null";
  const Outcome run = runSdl(keys + "'" + kLauncherPath + "'", "--no-intro --data " + data + " --record \"$PWD/rec\"",
                             "", true, xdgEnvironment(xdg), replay, {"rec.game", "out/trace.jsonl"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string& recording = run.files.at("rec.game");
  EXPECT_EQ(tapsOf(recording, "space").size(), 1u) << recording;
  EXPECT_EQ(tapsOf(recording, "enter").size(), 2u) << recording;
  EXPECT_TRUE(tapsOf(recording, "k").empty() && tapsOf(recording, "j").empty() && tapsOf(recording, "q").empty())
      << recording;
  const std::vector<std::string> opens = opensOfTrace(run.files.at("out/trace.jsonl"));
  EXPECT_NE(std::find(opens.begin(), opens.end(), "kel13.kel"), opens.end()) << "room 1 not reached";
  fs::remove_all(xdg);
}

// The length of a stream of a kind ("video", "audio") in ffprobe's compact report; -1 when there is none.
double streamSeconds(const std::string& streams, const std::string& kind) {
  const size_t line = streams.find("codec_type=" + kind);
  const size_t at = streams.find("duration=", line);
  return line == std::string::npos || at == std::string::npos ? -1 : std::atof(streams.c_str() + at + 9);
}

// A player's session through the launcher in a window: the greeting's space
// bar, both menus' Enter, then in room 1 a tap of a key the game passes over
// now and then. Each tap's virtual time is read from the recording as the
// launcher writes it, and once one lies at 40 s or later the player presses
// the quit key. The recording's end line says that moment and "quit"; the
// launcher ends with 0. Then, with the recording: the replay headless ends
// there (the trace's last event at that time, the launcher's exit code 0),
// the video is that long by ffprobe (to a frame; its sound too, to an AAC
// frame), and the replay in a window ends there by itself with 0 (the room
// waits on forever: only the end line ends it).
TEST(SdlWindow, ASessionQuitAt40sReplaysAndRendersTo40s) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  if (!haveLauncherAndData()) GTEST_SKIP() << "the launcher, the game or its data is not built";
  if (std::system("command -v ffprobe >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
  constexpr long kQuitAtMs = 40000;
  const fs::path xdg = xdgFolders("session", "");
  const fs::path player = xdg / "player.sh";
  std::ofstream(player) << "x=\"$1\"\n"
                           "\"$x\" sleep 700 press space sleep 100 release space sleep 15300 press Return "
                           "sleep 100 release Return sleep 600 press Return sleep 100 release Return || exit 0\n"
                           "for i in $(seq 1200); do\n"
                           "  grep -q '^# end' rec.game 2>/dev/null && exit 0\n"
                           "  \"$x\" key z sleep 100 || exit 0\n"
                           "  t=$(awk '$2 == \"z\" || $3 == \"z\" { t = $1 } END { print t + 0 }' rec.game)\n"
                           "  [ \"$t\" -ge "
                        << kQuitAtMs
                        << " ] && break\n"
                           "done\n"
                           "\"$x\" key F10 gone\n";
  const std::string playing = "sh -c 'sh \"" + player.string() + "\" \"" + BORVIK_XCLIENT +
                              "\" & x=$!; \"$0\" \"$@\"; rc=$?; wait $x; exit $rc' ";
  const std::string launcher = "env -u DISPLAY " + xdgEnvironment(xdg) + " '" + kLauncherPath + "' --data '" +
                               BORVIK_DATA_DIR + "' --no-intro --replay \"$PWD/rec\" ";
  const std::string afterwards =
      launcher + "--headless \"$PWD/out\" >/dev/null 2>replay.txt; echo $? >replay-code.txt; " + launcher +
      "--video \"$PWD/quit.mp4\" >/dev/null 2>video.txt; echo $? >video-code.txt; "
      "ffprobe -v error -show_entries stream=codec_type,duration -of compact quit.mp4 >streams.txt";
  const Outcome run = runSdl(playing + "'" + kLauncherPath + "'",
                             "--no-intro --data '" + std::string(BORVIK_DATA_DIR) + "' --record \"$PWD/rec\"", "", true,
                             xdgEnvironment(xdg), afterwards,
                             {"rec.game", "out/game/trace.jsonl", "replay.txt", "replay-code.txt", "video.txt",
                              "video-code.txt", "streams.txt"});
  EXPECT_EQ(run.exitCode, 0) << run.err << run.afterwards;
  const std::string& recording = run.files.at("rec.game");
  const size_t endLine = recording.rfind("# end ");
  ASSERT_NE(endLine, std::string::npos) << recording;
  long endMs = -1;
  char how[16] = "";
  ASSERT_EQ(std::sscanf(recording.c_str() + endLine, "# end %ld %15s", &endMs, how), 2) << recording;
  EXPECT_STREQ(how, "quit");
  const std::vector<long> taps = tapsOf(recording, "z");
  ASSERT_FALSE(taps.empty()) << recording;
  EXPECT_GE(taps.back(), kQuitAtMs) << recording;
  EXPECT_GE(endMs, taps.back()) << recording;
  std::printf("the session was quit at %ld ms of virtual time\n", endMs);

  EXPECT_EQ(run.files.at("replay-code.txt"), "0\n") << run.files.at("replay.txt");
  const std::vector<support::TraceEvent> trace = support::parseTrace(run.files.at("out/game/trace.jsonl"));
  ASSERT_FALSE(trace.empty()) << run.files.at("replay.txt");
  EXPECT_EQ(trace.back().ev, "exit");
  EXPECT_DOUBLE_EQ(trace.back().t, double(endMs));

  EXPECT_EQ(run.files.at("video-code.txt"), "0\n") << run.files.at("video.txt");
  const std::string& streams = run.files.at("streams.txt");
  EXPECT_NEAR(streamSeconds(streams, "video"), endMs / 1000.0, 1.0 / 70 + 1e-6) << streams;
  EXPECT_NEAR(streamSeconds(streams, "audio"), endMs / 1000.0, 0.03) << streams;
  std::printf("its video: %.3f s of picture, %.3f s of sound\n", streamSeconds(streams, "video"),
              streamSeconds(streams, "audio"));

  // The same recording replayed in a window.
  fs::create_directories(xdg / "replay");
  std::ofstream(xdg / "replay" / "rec.game") << recording;
  const Outcome replay = runSdl(
      "'" + kLauncherPath + "'",
      "--no-intro --data '" + std::string(BORVIK_DATA_DIR) + "' --replay '" + (xdg / "replay" / "rec").string() + "'",
      "", true, xdgEnvironment(xdg));
  EXPECT_EQ(replay.exitCode, 0) << replay.err;
  fs::remove_all(xdg);
}

// The largest sample of what SDL's disk audio driver wrote.
int peakOf(const std::string& audio) {
  int peak = 0;
  for (size_t i = 0; i + 1 < audio.size(); i += 2) {
    int16_t v;
    std::memcpy(&v, audio.data() + i, 2);
    peak = std::max(peak, std::abs(int(v)));
  }
  return peak;
}

// The speaker's volume scales its samples (50 is the synthesis's own level);
// with the speaker off no audio device is opened at all.
TEST(SdlWindow, TheVolumeScalesTheSpeaker) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  const std::string disk = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw ";
  const Outcome own = runSdl(kProbe, "beep", "", true, disk);
  ASSERT_EQ(own.exitCode, 0) << own.err;
  const int level = peakOf(own.audio);
  ASSERT_GT(level, 1000);
  const struct {
    const char* env;
    double ratio;
  } kCases[] = {{"BORVIK_VOLUME=100", 2.0}, {"BORVIK_VOLUME=25", 0.5}, {"BORVIK_VOLUME=0", 0.0}};
  for (const auto& c : kCases) {
    const Outcome run = runSdl(kProbe, "beep", "", true, disk + c.env);
    EXPECT_EQ(run.exitCode, 0) << c.env << run.err;
    EXPECT_NEAR(peakOf(run.audio), level * c.ratio, level * 0.02 + 1) << c.env;
  }
  const Outcome off = runSdl(kProbe, "beep", "", true, disk + "BORVIK_SPEAKER=0");
  EXPECT_EQ(off.exitCode, 0) << off.err;
  EXPECT_TRUE(off.audio.empty()) << "an audio device was opened";
}

// The window's volume keys, pressed before the tone: F8 twice makes it 70
// (1.4 times the level of 50), F7 40, and F9 mutes it, which the title says.
// Two presses of one key come apart: at one X time SDL takes the second for
// the keyboard's own repeat, which the host leaves to the machine.
TEST(SdlWindow, TheVolumeKeysAndTheMuteKeyChangeTheSpeaker) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  const std::string disk = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw";
  const Outcome own = runSdl(withActions("sleep 300 key space gone") + kProbe, "keybeep", "", true, disk);
  ASSERT_EQ(own.exitCode, 0) << own.err;
  const int level = peakOf(own.audio);
  ASSERT_GT(level, 1000);
  const struct {
    const char* keys;
    double ratio;
    const char* title;
  } kCases[] = {{"key F8 sleep 100 key F8", 1.4, "title Borvik 2\n"},
                {"key F7", 0.8, "title Borvik 2\n"},
                {"key F9", 0.0, "title Borvik 2 - muted\n"}};
  for (const auto& c : kCases) {
    const Outcome run = runSdl(withActions(std::string(c.keys) + " sleep 300 title key space gone") + kProbe, "keybeep",
                               "", true, disk);
    EXPECT_EQ(run.exitCode, 0) << c.keys << run.err;
    EXPECT_NEAR(peakOf(run.audio), level * c.ratio, level * 0.02 + 1) << c.keys;
    EXPECT_NE(run.out.find(c.title), std::string::npos) << c.keys << "\n" << run.out;
  }
}

// The first window is as large as fits the screen (1280 x 1024 here, no
// window manager: scale 4 with room for a title bar); a larger scale is
// fitted with one warning line; a size from the launcher stands as given.
TEST(SdlWindow, TheFirstWindowFitsTheScreen) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  const struct {
    const char* env;
    const char* size;
    const char* err;
  } kCases[] = {
      {"", "1280x960", ""},
      {"BORVIK_SCALE=10", "1280x960", "window scale 10 does not fit the screen's usable 1280 x 1024: scale 4\n"},
      {"BORVIK_SCALE=2", "640x480", ""},
      {"BORVIK_WINDOW_SIZE=700x500", "700x500", ""}};
  for (const auto& c : kCases) {
    const Outcome run = runSdl(withActions("size key Escape gone") + kProbe, "wait", "", true, c.env);
    EXPECT_EQ(run.exitCode, 0) << c.env << run.err;
    EXPECT_NE(run.out.find(std::string("size ") + c.size + "\n"), std::string::npos) << c.env << "\n" << run.out;
    EXPECT_EQ(run.err, c.err) << c.env;
  }
}

// What the window host reports of its end (BORVIK_WINDOW_REPORT), which the
// launcher carries from the intro to the game and keeps for the next run:
// whether the player closed it (or used the quit key), whether it was in
// fullscreen, its size when not in fullscreen, and the program's last line
// (by which the launcher tells the intro's Esc from its failures).
TEST(SdlWindow, TheWindowReportsHowItEnded) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  const struct {
    const char* actions;
    const char* env;
    int exitCode;
    const char* report;
  } kCases[] = {
      {"sleep 200 key Escape gone", "BORVIK_SCALE=2", 0,
       "closed=0\nfullscreen=0\nwidth=640\nheight=480\nnosound=0\nstopped=Bye\n"},
      // No audio device (a driver that does not exist): said, and reported so that the launcher's next program does not say it again.
      {"sleep 200 key Escape gone", "BORVIK_SCALE=2 SDL_AUDIODRIVER=none-such", 0,
       "closed=0\nfullscreen=0\nwidth=640\nheight=480\nnosound=1\nstopped=Bye\n"},
      {"sleep 200 key F11 sleep 300 key Escape gone", "BORVIK_SCALE=2", 0,
       "closed=0\nfullscreen=1\nwidth=640\nheight=480\nnosound=0\nstopped=Bye\n"},
      {"sleep 200 close", "BORVIK_WINDOW_SIZE=700x500", 255,
       "closed=1\nfullscreen=0\nwidth=700\nheight=500\nnosound=0\nstopped=Press [esc] to end ...\n"},
      {"sleep 200 key F10 gone", "BORVIK_FULLSCREEN=1 BORVIK_WINDOW_SIZE=700x500", 255,
       "closed=1\nfullscreen=1\nwidth=700\nheight=500\nnosound=0\nstopped=Press [esc] to end ...\n"}};
  for (const auto& c : kCases) {
    const Outcome run = runSdl(withActions(c.actions) + kProbe, "wait", "", true,
                               std::string("BORVIK_WINDOW_REPORT=\"$PWD/report.txt\" ") + c.env, "", {"report.txt"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.actions << run.err;
    EXPECT_EQ(run.files.at("report.txt"), c.report) << c.actions;
  }
}

// Without a sound card the audio library's own complaints stay off the
// terminal: at most one line says there is no sound, and the run goes on.
TEST(SdlWindow, WithoutASoundCardAtMostOneLineSaysSo) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  const Outcome run = runSdl(kProbe, "beep", "", true, "SDL_AUDIODRIVER=alsa");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

struct WindowCase {
  const char* name;
  bool game;  // the game program instead of the probe
  const char* args;
  const char* script;
  int exitCode;
  std::vector<std::string> lines;  // what the text screen showed, in order
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class SdlWindowRun : public testing::TestWithParam<WindowCase> {};

TEST_P(SdlWindowRun, ShowsTheGreetingAndEndsWithItsExitCode) {
  const WindowCase& c = GetParam();
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  if (c.game && !fs::exists(kGamePath)) GTEST_SKIP() << "the game is not built";
  const Outcome run = runSdl(c.game ? kGame : kProbe, c.args, c.script, true);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  size_t at = 0;
  for (const std::string& line : c.lines) {
    const size_t found = run.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing \"" << line << "\" in:\n" << run.out;
    if (found != std::string::npos) at = found + line.size();
  }
}

// The window's class is the desktop entry's StartupWMClass, by which a taskbar
// groups the window with its launcher, and its icon (what a taskbar shows) is
// the drawn 64 x 64 icon beside the data folder the program runs in, pixel for
// pixel as ImageMagick reads the file; with a data folder elsewhere (the
// launcher's --data), the one beside the programs.
TEST(SdlWindow, ClassIsTheDesktopEntrysAndIconTheDrawnOne) {
  const bool haveXprop = std::system("command -v xprop >/dev/null 2>&1") == 0;
  const bool haveConvert = std::system("command -v convert >/dev/null 2>&1") == 0;
  if (!haveXvfb() || !haveXprop || !haveConvert) GTEST_SKIP() << "Xvfb, xprop or ImageMagick is not installed";
  const fs::path icon = fs::path(BORVIK_DATA_DIR) / "../icons/hicolor/64x64/apps/borvik2.png";
  if (!fs::exists(icon)) GTEST_SKIP() << "the icons are not drawn";
  // The probe waits in the data folder until the window's properties have
  // been read (however long a loaded machine takes to show the window), then
  // is ended.
  const fs::path elsewhere = headless::dataCopy();
  const std::string programs[] = {"cd '" + std::string(BORVIK_DATA_DIR) + "' && " + kProbe + " wait",
                                  "XDG_CONFIG_HOME=\"$d\" XDG_STATE_HOME=\"$d\" XDG_DATA_HOME=\"$d\" '" +
                                      kLauncherPath + "' --no-intro --data '" + elsewhere.string() + "'"};
  for (const std::string& program : programs) {
    const std::string watch =
        "-c 'd=$PWD; eval \"$1\" & p=$!; "
        "for i in $(seq 1200); do xprop -name \"Borvik 2\" WM_CLASS >\"$d/c\" 2>&1 && "
        "xprop -name \"Borvik 2\" -notype 32c _NET_WM_ICON >\"$d/i\" 2>&1 && grep -q = \"$d/i\" && "
        "mv \"$d/c\" \"$d/class.txt\" && mv \"$d/i\" \"$d/icon.txt\" && break; "
        "kill -0 $p 2>/dev/null || break; sleep 0.05; done; kill $p; wait $p; exit 0' sh \"" +
        program + "\"";
    const Outcome run = runSdl("sh", watch, "", true, "", "convert '" + icon.string() + "' -depth 8 RGBA:icon.rgba",
                               {"class.txt", "icon.txt", "icon.rgba"});
    EXPECT_EQ(run.exitCode, 0) << run.err << run.afterwards;
    EXPECT_EQ(run.files.at("class.txt"), "WM_CLASS(STRING) = \"org.borvik2.Borvik2\", \"org.borvik2.Borvik2\"\n")
        << run.err;

    const std::string& listed = run.files.at("icon.txt");
    const size_t equals = listed.find('=');
    ASSERT_NE(equals, std::string::npos) << listed;
    std::vector<uint32_t> values;
    std::istringstream numbers(listed.substr(equals + 1));
    for (std::string item; std::getline(numbers, item, ',');) values.push_back(uint32_t(std::stoul(item)));
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values[0], 64u);
    EXPECT_EQ(values[1], 64u);
    const std::string& rgba = run.files.at("icon.rgba");
    ASSERT_EQ(rgba.size(), 64u * 64u * 4u) << run.afterwards;
    ASSERT_EQ(values.size(), 2u + 64u * 64u);
    int differing = 0;
    for (size_t i = 0; i < 64u * 64u; ++i) {
      const auto byte = [&](size_t k) { return uint32_t(uint8_t(rgba[i * 4 + k])); };
      const uint32_t argb = byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2);
      // Where a pixel is fully transparent its colour does not count.
      const uint32_t got = values[2 + i];
      if (byte(3) == 0 ? (got >> 24) != 0 : got != argb) ++differing;
    }
    EXPECT_EQ(differing, 0) << "pixels of the window's icon unlike the drawn icon's: " << program;
  }
  fs::remove_all(elsewhere);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SdlWindowRun,
    testing::Values(
        // Other keys are dropped; the space bar ends the greeting.
        WindowCase{"ProbeSpace",
                   false,
                   "greet",
                   "100 x\n+60 enter\n+60 space\n",
                   0,
                   {"Window probe", "Проверка окна", "Press [space] for begin ...", "Bye"}},
        WindowCase{"ProbeBlockingWaitEsc", false, "wait", "100 a\n+60 esc\n", 0, {"Press [esc] to end ...", "Bye"}},
        WindowCase{"ProbePollingEsc", false, "poll", "100 esc\n", 0, {"Press [esc] to end ...", "Bye"}},
        WindowCase{"ProbeCtrlBreak", false, "greet", "100 ctrl-break\n", 255, {"Press [space] for begin ...", "^C"}},
        WindowCase{"GameGreetingCtrlBreak",
                   true,
                   "",
                   "500 x\n+100 ctrl-break\n",
                   255,
                   {"ATTENTION! ONLY THIS VERSION IS REAL AND GOOD!", "Press [space] for begin ...", "^C"}}),
    [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

}  // namespace
