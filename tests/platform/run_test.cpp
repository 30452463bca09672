// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of program runs: settings and input-script errors, determinism, fast polling, time-out and outputs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "headless_run.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "tests/support/on_pc.h"
#include "tools/support/spawn.h"

namespace platform {
namespace {

std::string commandOutput(const std::string& command) { return support::shellOutput(command); }

bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

size_t lineCount(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

TEST(Settings, MalformedValuesStopBeforeTheProgramRuns) {
  const std::pair<const char*, const char*> cases[] = {
      {"BORVIK_HOST", "window"},       {"BORVIK_TIMEOUT_MS", "0"},    {"BORVIK_TIMEOUT_MS", "12ms"},
      {"BORVIK_VGA", "yes"},           {"BORVIK_MODE13", "2"},        {"BORVIK_XMS_KB", "4194305"},
      {"BORVIK_XMS_KB", "-1"},         {"BORVIK_HEAP", "700000"},     {"BORVIK_TIME", "24:00:00"},
      {"BORVIK_TIME", "12:00"},        {"BORVIK_TIME", "12:00:00.5"}, {"BORVIK_SHOT_AT", "100,,200"},
      {"BORVIK_SHOT_AT", ""},          {"BORVIK_SCALE", "0"},         {"BORVIK_FULLSCREEN", "true"},
      {"BORVIK_TIMEOUT_MS", "12\n34"}, {"BORVIK_SCALING", "smooth"},  {"BORVIK_PAUSE_ON_FOCUS_LOSS", "no"},
      {"BORVIK_CPU", "sse2"},          {"BORVIK_CPU", "AVX2"},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(std::string(name) + "=" + value);
    bool ran = false;
    const auto r = headless::runInProcess([&] { ran = true; }, {.env = {{name, value}}});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(ran);
    EXPECT_EQ(lineCount(r.stderrText), 1u);
    EXPECT_NE(r.stderrText.find(name), std::string::npos);
    EXPECT_TRUE(r.traceText.empty());
  }
  const auto good = headless::runInProcess([] {}, {.env = {{"BORVIK_TIME", "23:59:59.999"},
                                                           {"BORVIK_SHOT_AT", "5,1"},
                                                           {"BORVIK_XMS_KB", "0"},
                                                           {"BORVIK_HEAP", "622592"},
                                                           {"BORVIK_CPU", "portable"}}});
  EXPECT_EQ(good.exitCode, 0) << good.stderrText;
}

TEST(InputScript, ErrorsNameTheFileAndLine) {
  const std::pair<const char*, int> cases[] = {
      {"100 a\nabc q\n", 2}, {"# comment\n\n100 nokey\n", 3},
      {"100\n", 1},          {"100 hold a\n", 1},
      {"100 hold a x\n", 1}, {"100 a b\n", 1},
      {"200 a\n100 b\n", 2}, {"+5 a\n+x b\n", 2},
      {"100 ы\n", 1},        {"100 a\n100 hold b 5 extra\n", 2},
  };
  for (const auto& [script, line] : cases) {
    SCOPED_TRACE(script);
    bool ran = false;
    const auto r = headless::runInProcess([&] { ran = true; }, {.script = script});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(ran);
    EXPECT_EQ(lineCount(r.stderrText), 1u);
    EXPECT_NE(r.stderrText.find("input.txt:" + std::to_string(line) + ": "), std::string::npos) << r.stderrText;
  }
  const auto missing = headless::runInProcess([] {}, {.env = {{"BORVIK_INPUT", "/nonexistent/script.txt"}}});
  EXPECT_EQ(missing.exitCode, 2);
}

TEST(InputScript, RelativeTimesCommentsAndReleaseOfAKeyStillDown) {
  // Saved with a byte-order mark, as some editors do.
  const auto r = headless::runInProcess([] { text::delay(1000); },
                                        {.script = "\xEF\xBB\xBF"
                                                   "# keys\n100 hold a 500   # held\n+200 a\n+0 #\n"});
  const auto keys = r.eventLines("key");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_NEAR(headless::timeOf(keys[0]), 100, 0.001);
  EXPECT_NEAR(headless::timeOf(keys[1]), 300, 0.001) << "released and pressed again at +200";
  EXPECT_NEAR(headless::timeOf(keys[2]), 300, 0.001);
  EXPECT_NE(keys[2].find("\"char\":35"), std::string::npos);
}

// A program that uses most of the machine: keys, tone, delay, mode, DAC, retrace and ticks.
void busyProgram() {
  text::writeLine("hello");
  text::sound(440);
  text::delay(120);
  text::noSound();
  while (text::readKey() != ' ') {
  }
  Regs m;
  m.ax = 0x0013;
  interrupt(0x10, m);
  for (int step = 0; step < 8; ++step) {
    const uint32_t t = biosTickCount();
    while (biosTickCount() == t) {
    }
    outPort(kPortDacWriteIndex, 0);
    while (!(inPort(kPortInputStatus1) & kInputStatusRetraceBit)) {
    }
    for (int i = 0; i < 768; ++i) outPort(kPortDacData, uint8_t(i * step));
    graphicsWindow()[step * 1000] = uint8_t(step);
  }
  while (!text::keyPressed()) {
  }
  text::delay(1000);
  dos::exitProgram(7);
}

TEST(Determinism, TheSameRunGivesTheSameTrace) {
  const std::string script = "300 x\n400 space\n+900 hold q 700\n";
  const auto first = headless::runInProcess(busyProgram, {.script = script});
  const auto second = headless::runInProcess(busyProgram, {.script = script});
  EXPECT_EQ(first.exitCode, 7);
  EXPECT_FALSE(first.traceText.empty());
  EXPECT_EQ(first.traceText, second.traceText);
  EXPECT_EQ(headless::readText(first.out + "/speaker.wav"), headless::readText(second.out + "/speaker.wav"));
  EXPECT_GT(first.eventLines("frame").size(), 2u);
}

TEST(Recording, ReplaysToTheSameTrace) {
  const std::string dir = headless::scratch("record").string();
  std::filesystem::create_directories(dir);
  const std::string recorded = dir + "/keys.txt";
  const auto original = headless::runInProcess(
      busyProgram, {.env = {{"BORVIK_RECORD", recorded}}, .script = "300 X\n400 space\n+900 hold q 700\n"});
  const std::string script = headless::readText(recorded);
  EXPECT_NE(script.find("300 X\n"), std::string::npos) << script;
  EXPECT_NE(script.find("1300 hold q 700\n"), std::string::npos) << script;
  const auto replay = headless::runInProcess(busyProgram, {.script = script});
  EXPECT_EQ(original.eventLines("key"), replay.eventLines("key"));
  EXPECT_EQ(original.eventLines("exit"), replay.eventLines("exit"));
  std::filesystem::remove_all(dir);
}

// Polls a busy loop made before it saw its value change: a fast-forward along
// the poll's cost grid leaves a few polls a tick or a frame, where a plain
// model would make one for every clock of the wait.
uint64_t PollCount = 0;

TEST(Polling, BusyLoopsFinishInFewPolls) {
  struct Case {
    const char* name;
    void (*body)();
    double virtualMs;   // at least this much virtual time passes
    uint64_t maxPolls;  // and it takes no more polls than this
  };
  const Case cases[] = {
      {"tick count",
       [] {
         for (uint32_t t0 = biosTickCount(); ++PollCount, biosTickCount() - t0 < 2000;) {
         }
       },
       109000, 10000},
      {"INT 1Ah",
       [] {
         Regs r;
         uint32_t t0 = 0;
         for (bool first = true;; first = false) {
           ++PollCount;
           r.ax = 0;
           interrupt(0x1A, r);
           const uint32_t t = uint32_t(r.cx) << 16 | r.dx;
           if (first) t0 = t;
           if (t - t0 >= 2000) break;
         }
       },
       109000, 10000},
      {"retrace",
       [] {
         for (int frame = 0; frame < 5000; ++frame) {
           while (++PollCount, !(inPort(kPortInputStatus1) & kInputStatusRetraceBit)) {
           }
           while (++PollCount, inPort(kPortInputStatus1) & kInputStatusRetraceBit) {
           }
         }
       },
       71000, 40000},
      {"key test",
       [] {
         while (++PollCount, !text::keyPressed()) {
         }
       },
       100000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PollCount = 0;
    const auto r = headless::runInProcess(c.body, {.script = "100000 a\n"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GE(headless::timeOf(r.eventLines("exit").at(0)), c.virtualMs);
    EXPECT_LE(PollCount, c.maxPolls);
  }
}

TEST(Polling, FastForwardEndsOnThePollGrid) {
  headless::runInProcess(
      [] {
        text::delay(1);  // off the tick boundary, onto an arbitrary clock
        const uint64_t start = host::now();
        Regs r;
        do {
          r.ax = 0x0100;
          interrupt(0x16, r);
        } while (r.zero);
        // The key enters at the first clock of 7 ms; each test costs 12 clocks.
        const uint64_t key = (7 * 1193182 + 999) / 1000;
        EXPECT_EQ(host::now(), start + (key - start + 11) / 12 * 12);
      },
      {.script = "7 k\n"});
}

TEST(TimeOut, AWaitForInputThatNeverComesEndsWithCode124) {
  const auto r = headless::runInProcess([] { text::readKey(); }, {.env = {{"BORVIK_TIMEOUT_MS", "5000"}}});
  EXPECT_EQ(r.exitCode, 124);
  const auto timeouts = r.eventLines("timeout");
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_DOUBLE_EQ(headless::timeOf(timeouts[0]), 5000.0);
  EXPECT_NE(r.eventLines("exit").at(0).find("\"code\":124"), std::string::npos);
}

TEST(Outputs, PaletteScreenshotAsImageMagickReadsIt) {
  if (!haveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const auto r = headless::runInProcess(
      [] {
        Regs m;
        m.ax = 0x0013;
        interrupt(0x10, m);
        outPort(kPortDacWriteIndex, 200);
        for (uint8_t v : {63, 0, 32, 1, 2, 62}) outPort(kPortDacData, v);
        graphicsWindow()[0] = 200;
        graphicsWindow()[319 + 199 * 320] = 201;
        text::delay(100);
      },
      {.env = {{"BORVIK_SHOT_AT", "50"}}});
  for (const char* file : {"/final.png", "/shot-50.png"}) {
    SCOPED_TRACE(file);
    const std::string png = r.out + file;
    EXPECT_EQ(commandOutput("identify -format '%w %h %[type]' " + png), "320 200 Palette");
    // 63 -> 255, 32 -> 130 (32 * 255 / 63 = 129.5), 1 -> 4, 2 -> 8, 62 -> 251.
    EXPECT_EQ(commandOutput("convert " + png + " -format '%[pixel:p{0,0}]' info:"), "srgb(255,0,130)");
    EXPECT_EQ(commandOutput("convert " + png + " -format '%[pixel:p{319,199}]' info:"), "srgb(4,8,251)");
  }
}

TEST(Outputs, TextScreenshotIsTheRenderedScreen) {
  if (!haveTool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
  const auto r = headless::runInProcess([] { text::writeLine("text"); });
  EXPECT_EQ(commandOutput("identify -format '%w %h' " + r.out + "/final.png"), "640 400");
}

TEST(Outputs, SpeakerWaveAsFfmpegDecodesIt) {
  if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const auto r = headless::runInProcess([] {
    text::delay(100);
    text::sound(500);
    text::delay(1000);
    text::noSound();
    text::delay(100);
  });
  const std::string raw = commandOutput("ffmpeg -v error -i " + r.out + "/speaker.wav -f s16le -ac 1 -ar 48000 -");
  const size_t samples = raw.size() / 2;
  EXPECT_NEAR(double(samples), 1.2 * 48000, 48.0);
  std::vector<int16_t> pcm(samples);
  std::memcpy(pcm.data(), raw.data(), samples * 2);
  // Rising zero crossings in the tone: 500 a second (the divisor 2386 gives 500.08 Hz).
  int rising = 0;
  for (size_t i = 1; i < samples; ++i) rising += pcm[i - 1] < 0 && pcm[i] >= 0;
  EXPECT_NEAR(rising, 500, 2);
  EXPECT_EQ(pcm[2400], 0) << "silent before the tone";
  EXPECT_EQ(pcm[samples - 100], 0) << "silent after it";
  int16_t peak = 0;
  for (int16_t s : pcm) peak = std::max<int16_t>(peak, int16_t(std::abs(s)));
  EXPECT_GT(peak, 4000);
  EXPECT_LT(peak, 16000) << "a moderate volume";
}

// The file is written in pieces as the run goes; it holds the same bytes as
// one render of the whole tone history after a header worked out by hand.
TEST(Outputs, SpeakerWaveWrittenAsTheRunGoesEqualsOneWholeRender) {
  const auto r = headless::runInProcess([] {
    for (uint16_t hz : {440, 0, 1200, 97, 0, 3000}) {
      if (hz)
        text::sound(hz);
      else
        text::noSound();
      text::delay(730);
    }
  });
  std::vector<int16_t> samples;
  host::SpeakerSynth synth;
  host::renderSpeaker(synth, host::now(), samples);
  ASSERT_GT(samples.size(), 4u * kAudioSampleRateHz) << "several pieces";
  const uint32_t data = uint32_t(samples.size() * 2);
  auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i));
    return out;
  };
  std::string expected = "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(48000, 4) +
                         le(96000, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4);
  for (int16_t sample : samples) expected += le(uint16_t(sample), 2);
  EXPECT_TRUE(headless::readText(r.out + "/speaker.wav") == expected);
}

// Three minutes of a tone changing every 10 ms: the history keeps about a
// minute, and a synth rendering during the run in its own steps still gives
// the samples of the file.
TEST(Outputs, ToneHistoryStaysShortInALongRunAndLosesNothingASynthNeeds) {
  std::vector<int16_t> samples;
  size_t longest = 0;
  const auto r = headless::runInProcess([&] {
    host::SpeakerSynth synth;
    for (int i = 0; i < 18000; ++i) {
      text::sound(uint16_t(200 + i % 700));
      text::delay(10);
      longest = std::max(longest, host::toneChanges().size());
      if (i % 1000 == 999) host::renderSpeaker(synth, host::now(), samples);
    }
    host::renderSpeaker(synth, host::now(), samples);
  });
  EXPECT_GT(host::toneChangesDropped(), 0u);
  EXPECT_LT(longest, 12000u) << "of 18000";
  const std::string wave = headless::readText(r.out + "/speaker.wav");
  ASSERT_EQ(wave.size(), 44 + 2 * samples.size());
  EXPECT_EQ(std::memcmp(wave.data() + 44, samples.data(), 2 * samples.size()), 0);
}

// The speaker's samples sample by sample, as the synthesis is defined: each
// tone change takes effect at the first sample whose clock (rounded down)
// reaches it, a tone after silence starts at phase 0, and a tone sounds as a
// PolyBLEP square wave of a quarter of full scale.
std::vector<int16_t> speakerSampleBySample(uint64_t untilClock) {
  auto blep = [](double t, double dt) {
    if (t < dt) return (t /= dt, t + t - t * t - 1.0);
    if (t > 1.0 - dt) return (t = (t - 1.0) / dt, t * t + t + t + 1.0);
    return 0.0;
  };
  const auto& changes = host::toneChanges();
  std::vector<int16_t> out;
  double hz = 0, phase = 0;
  size_t next = 0;
  for (uint64_t s = 0;; ++s) {
    const uint64_t clock = s * kTimerInputClockHz / kAudioSampleRateHz;
    if (clock >= untilClock) return out;
    for (; next < changes.size() && changes[next].clock <= clock; ++next) {
      if (hz == 0) phase = 0;
      hz = changes[next].hz;
    }
    const double dt = hz / kAudioSampleRateHz;
    double v = 0;
    if (hz > 0 && dt < 0.5) {
      v = (phase < 0.5 ? 1.0 : -1.0) + blep(phase, dt) - blep(std::fmod(phase + 0.5, 1.0), dt);
      phase = phase + dt - std::floor(phase + dt);
    }
    out.push_back(int16_t(std::lround(v * 0.25 * 32767.0)));
  }
}

// Silences long and short, tones low and high (one above half the sample
// rate, which is silent), rendered in pieces that end at odd clocks.
TEST(Outputs, SpeakerSamplesRenderedInPiecesEqualTheSampleBySampleSynthesis) {
  headless::runInProcess([] {
    for (uint16_t hz : {0, 440, 0, 0, 1200, 30000, 97, 0, 3000, 19}) {
      if (hz) {
        text::sound(hz);
        text::delay(hz % 7 * 40 + 3);
      } else {
        text::noSound();
        text::delay(211);
      }
    }
    ASSERT_EQ(host::toneChangesDropped(), 0u);
    const uint64_t end = host::now();
    std::vector<int16_t> pieces;
    host::SpeakerSynth synth;
    for (uint64_t until = 1; until < end; until = until * 3 + 12345) host::renderSpeaker(synth, until, pieces);
    host::renderSpeaker(synth, end, pieces);
    const std::vector<int16_t> expected = speakerSampleBySample(end);
    ASSERT_EQ(pieces.size(), expected.size());
    EXPECT_TRUE(pieces == expected);
  });
}

TEST(Outputs, FrameEventsOnlyWhenThePictureChanges) {
  const auto r = headless::runInProcess([] {
    text::delay(100);
    text::write("x");
    text::delay(100);
  });
  const auto frames = r.eventLines("frame");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_NE(frames[0].find("\"n\":1,"), std::string::npos);
  EXPECT_NE(frames[1].find("\"n\":2,"), std::string::npos);
  EXPECT_GT(headless::timeOf(frames[1]), 100.0);
  EXPECT_LT(headless::timeOf(frames[1]), 100.0 + 1000.0 / 70.086 + 0.01);
}

// A file of the outputs that cannot be put in place (a folder in its place)
// is said on stderr, and the run's exit code stays its own.
TEST(Outputs, AFailedWriteIsSaidAndTheExitCodeKept) {
  // (The outputs are written beside their place and put there whole: a full
  // disk is the recordings' suite's. Here the trace cannot take its place, a
  // folder being there.)
  for (const char* file : {"trace.jsonl"}) {
    SCOPED_TRACE(file);
    const std::string out = headless::scratch("full-" + std::string(file)).string();
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out + "/" + file + "/inside");
    const auto r = headless::runInProcess(
        [] {
          text::sound(440);
          text::delay(3000);
        },
        {.env = {{"BORVIK_OUT", out}, {"BORVIK_TIMEOUT_MS", "2500"}}});
    EXPECT_EQ(r.exitCode, 124);
    EXPECT_NE(r.stderrText.find(out + "/" + file + ": cannot put the file in place: "), std::string::npos)
        << r.stderrText;
    EXPECT_TRUE(std::filesystem::exists(out + "/final.txt")) << "the other outputs are written";
    EXPECT_TRUE(std::filesystem::is_directory(out + "/" + file + "/inside"));
    for (const auto& entry : std::filesystem::directory_iterator(out))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "left: " << entry.path();
    std::filesystem::remove_all(out);
  }
}

}  // namespace
}  // namespace platform
