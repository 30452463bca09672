// SPDX-License-Identifier: GPL-2.0-or-later
// The game's own readers, run on the virtual PC: its picture reader and the animation player's frame decoder.
//
// Each call starts the machine headless, with no outputs, no input script and
// no recording, runs one small program on it and keeps what that program read
// back from the screen, the target and the DAC.
#include "tools/assetkit/game_readers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/flic_format.h"
#include "anim/player.h"
#include "assets/assets.h"
#include "hosts/headless/headless.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "tools/support/system.h"

namespace assetkit::game {
namespace {

namespace fs = std::filesystem;

// What the program on the machine works on and leaves behind.
std::string PictureName;
picture::Decoded* PictureOut = nullptr;
const Bytes* AnimationFile = nullptr;
const std::function<void(const animation::Picture&)>* AnimationShown = nullptr;

// Runs the program headless with no outputs, no input and no recording; the
// process's environment is given back as it was (the launcher checks mod
// files this way before it starts the programs with its own).
void runOnMachine(void (*program)(), const std::string& what) {
  struct Saved {
    const char* name;
    bool set;
    std::string value;
  };
  std::vector<Saved> saved;
  for (const char* name :
       {"BORVIK_OUT", "BORVIK_INPUT", "BORVIK_RECORD", "BORVIK_SHOT_AT", "BORVIK_HOST", "BORVIK_LOAD"}) {
    const char* value = std::getenv(name);
    saved.push_back({name, value != nullptr, value ? value : ""});
    support::unsetEnvironment(name);
  }
  support::setEnvironment("BORVIK_HOST", "headless");
  char word[] = "assetkit";
  char* argv[] = {word, nullptr};
  const int code = hosts::headless::run(1, argv, "assetkit", program);
  for (const Saved& s : saved) {
    if (s.set)
      support::setEnvironment(s.name, s.value);
    else
      support::unsetEnvironment(s.name);
  }
  if (code != 0) fail(what, "the virtual PC stopped the reader");
}

void pictureProgram() {
  picture::Decoded& d = *PictureOut;
  screen::DrawTarget = {d.image.pixels.data(), uint16_t(d.image.width), uint16_t(d.image.height)};
  const screen::CountedString name(PictureName);
  assets::loadPicture(name);
  assets::loadPalette(name);
  std::copy_n(screen::CurrentPalette.rgb, 768, d.palette.begin());
  screen::DrawTarget = {};
}

Dac readDac() {
  Dac dac{};
  platform::outPort(platform::kPortDacReadIndex, 0);
  for (uint8_t& v : dac) v = platform::inPort(platform::kPortDacData);
  return dac;
}

void animationProgram() {
  platform::Regs r;
  r.ax = platform::kModeVga320x200;
  platform::interrupt(platform::kVideoBiosVector, r);
  const Bytes& file = *AnimationFile;
  const uint16_t frames = get16(&file[anim::flic::kFrameCountAt]);
  size_t at = anim::flic::kHeaderBytes;
  for (uint32_t n = 0; n <= frames; ++n) {
    const uint32_t size = get32(&file[at + anim::flic::kFrameSizeAt]);
    anim::decodeFrame(&file[at + anim::flic::kFrameHeaderBytes], size - uint32_t(anim::flic::kFrameHeaderBytes),
                      get16(&file[at + anim::flic::kFrameChunkCountAt]));
    animation::Picture p{blankImage(animation::kWidth, animation::kHeight), readDac()};
    std::copy_n(platform::graphicsWindow(), p.image.pixels.size(), p.image.pixels.begin());
    (*AnimationShown)(p);
    at += size;
  }
}

}  // namespace

picture::Decoded loadPicture(const std::string& path) {
  const picture::Header header = picture::readHeader(readFile(path));
  picture::Decoded d{header, blankImage(header.stride, header.rowCount), {}};
  // The game opens files by name in the current folder.
  const fs::path previous = fs::current_path();
  const fs::path file = fs::absolute(path);
  fs::current_path(file.parent_path());
  PictureName = file.filename().string();
  PictureOut = &d;
  runOnMachine(pictureProgram, path);
  PictureOut = nullptr;
  fs::current_path(previous);
  return d;
}

void playFrames(const Bytes& file, const std::string& name,
                const std::function<void(const animation::Picture&)>& shown) {
  AnimationFile = &file;
  AnimationShown = &shown;
  runOnMachine(animationProgram, name);
  AnimationFile = nullptr;
  AnimationShown = nullptr;
}

std::vector<animation::Picture> playFrames(const Bytes& file, const std::string& name) {
  std::vector<animation::Picture> pictures;
  playFrames(file, name, [&](const animation::Picture& p) { pictures.push_back(p); });
  return pictures;
}

}  // namespace assetkit::game
