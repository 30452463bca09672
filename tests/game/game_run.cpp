// SPDX-License-Identifier: GPL-2.0-or-later
// Test support: runs of the game's code in this process on the headless virtual PC, and the screenshot and picture decoders.
#include "game_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "game/game.h"
#include "tools/support/spawn.h"

namespace gamerun {

namespace fs = std::filesystem;

namespace {

// Within single quotes the shell takes each character as it stands, so a quote in the text closes
// the quoting, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

headless::InProcess asGame(const std::string& script, const Env& env) {
  return {
      .env = env, .script = script, .folder = haveAssets() ? headless::dataDir() : fs::current_path(), .name = "game"};
}

std::vector<uint8_t> pngIndices(const std::string& path) { return headless::readIndexedPng(path).indices; }

std::vector<uint8_t> ffmpegIndices(const std::string& picture) {
  static std::map<std::string, std::vector<uint8_t>> decoded;
  // A picture is decoded once per process. If ffmpeg writes nothing, an empty list is kept, which
  // the tests' size checks catch.
  if (auto it = decoded.find(picture); it != decoded.end()) return it->second;
  const std::string command = "ffmpeg -v error -f image2 -c:v pcx -i " + shellQuoted(assetPath(picture)) +
                              " -f rawvideo -pix_fmt pal8 - 2>/dev/null";
  const std::string out = support::shellOutput(command);
  std::vector<uint8_t> bytes(out.begin(), out.end());
  if (bytes.size() > 64000) bytes.resize(64000);  // the palette follows the indices
  return decoded[picture] = bytes;
}

}  // namespace gamerun
