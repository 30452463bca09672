// SPDX-License-Identifier: GPL-2.0-or-later
// A modder's files checked as the game reads them: what the game will do with each, or why it cannot use it.
#include "tools/assetkit/mod_check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tools/assetkit/animation_convert.h"
#include "tools/assetkit/animation_file.h"
#include "tools/assetkit/picture_file.h"
#include "tools/assetkit/sprite_file.h"

namespace assetkit::check {
namespace {

namespace fs = std::filesystem;

// A Failure's text without its "FILE: " head.
std::string reason(const Failure& f, const std::string& name) {
  // The head is cut only where it stands at the very start: with name "a.kel", "a.kel: too short"
  // becomes "too short". The 2 skips the colon and the space. A text without that head is returned
  // whole.
  const std::string what = f.what();
  return what.rfind(name + ": ", 0) == 0 ? what.substr(name.size() + 2) : what;
}

std::string hex(uint16_t v) {
  // Four hex digits, the "h" and the closing NUL take 6 of the 8 bytes, and a uint16_t never needs
  // more than four digits.
  char text[8];
  std::snprintf(text, sizeof text, "%04Xh", v);
  return text;
}

}  // namespace

// The tests run in order and the first that fails words the verdict. A Failure thrown on the way
// becomes a refusal too, so a bad file does not end a caller's walk through a folder.
Verdict closingVerdict(const Bytes& file, const std::string& name) {
  const std::string cannot = "the game cannot play it as its closing animation: ";
  try {
    const flic::Info info = flic::describe(file, name);
    if (info.kind == flic::Kind::OldCel) return {false, cannot + "a still picture"};
    if (info.width != animation::kWidth || info.height != animation::kHeight)
      return {false,
              cannot + std::to_string(info.width) + " x " + std::to_string(info.height) + ", the game needs 320 x 200"};
    // An empty string means that the frames can be decoded. This stands before the test for FLI so
    // that the advice to run 'animation convert' goes only to a file that has passed it.
    if (const std::string why = flic::whyNotDecodable(info, file); !why.empty()) return {false, cannot + why};
    if (info.kind != flic::Kind::Fli)
      return {false, cannot + "it plays FLI (AF11h) only; 'animation convert' makes one of this file"};
    // The result is dropped on purpose: the call is here for the Failure it may throw, which the
    // catch below turns into a refusal.
    animation::describe(file, name);
    const convert::AsPlayed played = convert::compareWithPlayer(file, name);
    // The game does play such a file, so the text leaves out the "cannot play" head, yet the
    // verdict is still not usable.
    if (!played.asMeant())
      return {false,
              "the game plays it as its closing animation, but not as meant: " + convert::differenceLine(played)};
  } catch (const Failure& f) {
    return {false, cannot + reason(f, name)};
  }
  return {true, "the game can play it as its closing animation (as h1.rvd)"};
}

std::vector<std::string> otherMagicLines(const flic::Info& info) {
  std::vector<std::string> lines;
  // Each pass takes one run of frames with equal magic, from i up to but not including j. Counted
  // from 1, that is frames i + 1 to j: a run with i = 1 and j = 3 is told as "frames 2 to 3". As j
  // is at least i + 1, the loop moves on each time.
  for (size_t i = 0; i < info.frames.size();) {
    const uint16_t magic = info.frames[i].magic;
    size_t j = i + 1;
    while (j < info.frames.size() && info.frames[j].magic == magic) ++j;
    if (magic != flic::kFrameMagic)
      lines.push_back((j - i == 1 ? "frame " + std::to_string(i + 1)
                                  : "frames " + std::to_string(i + 1) + " to " + std::to_string(j)) +
                      " carry magic " + hex(magic) +
                      ", not F1FAh: the game's player plays them as frames, and so does the kit");
    i = j;
  }
  return lines;
}

// The kind in the set picks the reader, not the file's contents. The path serves as the name given
// to the readers, so it is also the head that reason() takes off their failures.
Verdict checkFile(const std::string& path, const set::File& as) {
  try {
    const Bytes file = readFile(path);
    switch (as.kind) {
      case set::Kind::Picture: {
        const picture::Decoded d = picture::decode(file, path);
        if (d.header.stride != 320 || d.header.rowCount != 200)
          return {false, "the game shows " + std::string(as.name) + " (" + as.shows +
                             ") on the whole 320 x 200 screen, "
                             "the picture is " +
                             std::to_string(d.header.stride) + " x " + std::to_string(d.header.rowCount)};
        return {true, "the game shows it as " + std::string(as.shows) + " (" + std::to_string(d.header.stride) + " x " +
                          std::to_string(d.header.rowCount) + ")"};
      }
      case set::Kind::Sprites: {
        const auto frames = sprites::decode(file, path);
        // Only too few frames are refused. For a set file of 8 frames, a file of 7 fails and one
        // of 10 passes, with 10 in its line.
        if (frames.size() < size_t(as.frames))
          return {false, "the game draws " + std::to_string(as.frames) + " frames of " + as.name + " (" + as.shows +
                             "), the file holds " + std::to_string(frames.size())};
        return {true,
                "the game draws it as " + std::string(as.shows) + " (" + std::to_string(frames.size()) + " frames)"};
      }
      case set::Kind::Animation: return closingVerdict(file, path);
    }
  } catch (const Failure& f) {
    return {false, reason(f, path)};
  }
  // Every kind in the switch returns, so this is reached only by a value outside the enum.
  return {false, "of no kind the game reads"};
}

FolderVerdict checkFolder(const std::string& dir) {
  FolderVerdict out;
  std::error_code error;
  if (!fs::is_directory(dir, error)) fail(dir, "no such folder");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename().string());
  if (error) fail(dir, "cannot read the folder: " + error.message());
  // A directory iterator promises no order, so the names are sorted to give the same report on
  // every run. The comparison is by bytes: capitals come before small letters.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const set::File* as = set::find(name);
    // A name outside the set leaves usable as it is, so a readme does not spoil a mod. An empty
    // folder is usable, with no lines.
    if (!as) {
      out.lines.push_back(name + ": not used: the game reads no file of that name");
      continue;
    }
    const Verdict v = checkFile(dir + "/" + name, *as);
    out.usable = out.usable && v.usable;
    out.lines.push_back(name + ": " + (v.usable ? "" : "cannot be used: ") + v.says);
  }
  return out;
}

}  // namespace assetkit::check
