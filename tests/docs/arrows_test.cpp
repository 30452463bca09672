// SPDX-License-Identifier: GPL-2.0-or-later
// HACKING.md's arrows against the includes: each #include "..." of a listed folder names its own folder, or a folder or file its arrow allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "headless_run.h"
#include "tools/support/files.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = BORVIK_SOURCE_DIR;

std::vector<std::string> listOf(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// The arrows as HACKING.md writes them: folder -> what it may include (folders
// and files), with the named sides ("platform (the programs' side) = files").
struct Arrows {
  std::map<std::string, std::vector<std::string>> allowed;
};

Arrows arrowsOf(const std::string& hacking) {
  std::map<std::string, std::vector<std::string>> sides;
  std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> arrows;
  const std::regex side(R"(^    (\S+ \([^)]*\))\s+=\s+(.+)$)"), arrow(R"(^    (.+?)\s+->\s+(.+)$)");
  std::stringstream in(hacking);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, side)) {
      sides[m[1]] = listOf(m[2]);
    } else if (std::regex_match(line, m, arrow)) {
      arrows.push_back({listOf(m[1]), m[2] == "nothing of the tree" ? std::vector<std::string>{} : listOf(m[2])});
    }
  }
  Arrows out;
  for (const auto& [from, to] : arrows) {
    std::vector<std::string> resolved;
    for (const std::string& t : to) {
      const auto named = sides.find(t);
      if (named != sides.end())
        resolved.insert(resolved.end(), named->second.begin(), named->second.end());
      else
        resolved.push_back(t);
    }
    for (const std::string& f : from) out.allowed[f] = resolved;
  }
  return out;
}

// The folder of the arrows a file falls under: the longest listed folder holding it ("" when none does).
std::string folderOf(const Arrows& arrows, const std::string& file) {
  std::string best;
  for (const auto& [folder, to] : arrows.allowed)
    if (file.rfind(folder + "/", 0) == 0 && folder.size() > best.size()) best = folder;
  return best;
}

bool allows(const std::vector<std::string>& to, const std::string& include) {
  for (const std::string& t : to)
    if (include == t || include.rfind(t + "/", 0) == 0) return true;
  return false;
}

// Every include across no arrow, as "file:line: includes X (folder -> ...)".
std::vector<std::string> crossings(const Arrows& arrows, const fs::path& root) {
  std::vector<std::string> found;
  const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string file = fs::relative(entry.path(), root).generic_string();
    if (file.rfind("build", 0) == 0 || entry.path().filename() == "main.cpp") continue;
    const std::string folder = folderOf(arrows, file);
    if (folder.empty()) continue;
    std::stringstream in(support::readText(entry.path()));
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string target = m[1];
      if (target.find('/') == std::string::npos || target.rfind(folder + "/", 0) == 0) continue;
      const auto& to = arrows.allowed.at(folder);
      if (!allows(to, target))
        found.push_back(file + ":" + std::to_string(number) + ": includes " + target + " (" + folder + " -> " +
                        (to.empty() ? "nothing" : "its list") + ")");
    }
  }
  return found;
}

TEST(Arrows, HackingListsEveryLayerOfTheTree) {
  const Arrows arrows = arrowsOf(support::readText(kSource / "HACKING.md"));
  for (const char* folder : {"game", "intro", "anim", "assets", "screen", "hosts/window", "hosts/page",
                             "hosts/headless", "hosts/common", "session", "platform", "tools/dev/soak"}) {
    EXPECT_TRUE(arrows.allowed.count(folder)) << folder << " has no arrow in HACKING.md";
    EXPECT_TRUE(fs::is_directory(kSource / folder)) << folder;
  }
  // The sides were resolved into files of the tree.
  for (const auto& [folder, to] : arrows.allowed)
    for (const std::string& t : to) EXPECT_TRUE(fs::exists(kSource / t)) << folder << " -> " << t;
}

// The layers of the machine's side, lowest first: no layer's arrow may reach
// one above it (an include across a layer is mended by moving the code, not
// by widening the arrow upward).
TEST(Arrows, TheMachinesLayersRunDownward) {
  const Arrows arrows = arrowsOf(support::readText(kSource / "HACKING.md"));
  const std::vector<std::string> layers = {"platform", "session", "hosts/common", "hosts/headless", "hosts/window"};
  for (size_t low = 0; low < layers.size(); ++low) {
    ASSERT_TRUE(arrows.allowed.count(layers[low])) << layers[low];
    for (const std::string& to : arrows.allowed.at(layers[low]))
      for (size_t high = low + 1; high < layers.size(); ++high)
        EXPECT_FALSE(to == layers[high] || to.rfind(layers[high] + "/", 0) == 0)
            << layers[low] << " -> " << to << " reaches up to " << layers[high];
  }
  // What the session sees of the machine: neither its devices nor its hosts' side alone.
  for (const std::string& to : arrows.allowed.at("session"))
    EXPECT_TRUE(to.rfind("platform/", 0) == 0 && to != "platform/internal.h") << "session -> " << to;
}

TEST(Arrows, EveryIncludeOfTheTreeFollowsThem) {
  const Arrows arrows = arrowsOf(support::readText(kSource / "HACKING.md"));
  std::string all;
  for (const std::string& c : crossings(arrows, kSource)) all += c + "\n";
  EXPECT_EQ(all, "") << "includes across the arrows of HACKING.md (What may include what)";
}

// A small tree with one include across an arrow (a program's module naming
// a host) and the same include in its main.cpp, which is free to.
TEST(Arrows, AnIncludeAcrossAnArrowIsFound) {
  // A scratch folder of its own: the trees of other clones may run this test at the same time.
  const fs::path tree = headless::scratch("arrows-tree");
  for (const char* folder : {"game", "hosts/window", "platform"}) fs::create_directories(tree / folder);
  std::ofstream(tree / "platform/pc.h") << "#pragma once\n";
  std::ofstream(tree / "game/room.cpp")
      << "#include \"platform/pc.h\"\n#include <vector>\n#include \"hosts/window/window.h\"\n";
  std::ofstream(tree / "game/main.cpp") << "#include \"hosts/window/window.h\"\n";
  const Arrows arrows = arrowsOf(
      "    game -> screen, platform (the programs' side)\n"
      "    platform (the programs' side) = platform/pc.h\n"
      "    platform -> nothing of the tree\n");
  const std::vector<std::string> found = crossings(arrows, tree);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].substr(0, found[0].find(" (")), "game/room.cpp:3: includes hosts/window/window.h");
}

}  // namespace
