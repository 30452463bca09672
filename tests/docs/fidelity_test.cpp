// SPDX-License-Identifier: GPL-2.0-or-later
// The index of kept quirks in docs/fidelity.md against the code: every function named ...Quirk and every "Quirk:" comment is listed there, and nothing else is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "tools/support/files.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = BORVIK_SOURCE_DIR;
// The folders of the programs and the machine, where kept behaviour lives.
const char* const kCodeFolders[] = {"game", "intro", "anim", "assets", "screen", "platform", "hosts"};

// (function, file) of every definition of a function whose name ends in Quirk,
// and the files with the number of "Quirk:" comments each holds.
struct Marked {
  std::set<std::pair<std::string, std::string>> functions;
  std::map<std::string, int> comments;
};

Marked markedInCode() {
  // A definition: a return type, the name and its parameters, then a body.
  const std::regex definition(R"(\n[\w:<>]+\s+(\w+Quirk)\([^;{)]*\)\s*\{)");
  const std::regex comment(R"(//.*\bQuirk:)");
  Marked marked;
  for (const char* folder : kCodeFolders) {
    for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string file = fs::relative(entry.path(), kSource).generic_string();
      const std::string text = "\n" + support::readText(entry.path());
      for (std::sregex_iterator m(text.begin(), text.end(), definition), end; m != end; ++m)
        marked.functions.insert({(*m)[1], file});
      const auto count = std::distance(std::sregex_iterator(text.begin(), text.end(), comment), std::sregex_iterator());
      if (count > 0) marked.comments[file] = int(count);
    }
  }
  return marked;
}

// The rows of the two tables of kept behaviours: `function` | `file` | ...,
// and `file`, what | ... (one row a comment).
Marked listedInDocs() {
  const std::string text = support::readText(kSource / "docs/fidelity.md");
  const std::regex functionRow(R"(\n\| `(\w+)` \| `([\w/.]+)` \|)");
  const std::regex commentRow(R"(\n\| `([\w/.]+)`, [^|]+\|)");
  Marked listed;
  for (std::sregex_iterator m(text.begin(), text.end(), functionRow), end; m != end; ++m)
    listed.functions.insert({(*m)[1], (*m)[2]});
  for (std::sregex_iterator m(text.begin(), text.end(), commentRow), end; m != end; ++m) ++listed.comments[(*m)[1]];
  return listed;
}

TEST(Fidelity, EveryQuirkFunctionIsListedWithItsFile) {
  const Marked code = markedInCode(), docs = listedInDocs();
  EXPECT_GE(code.functions.size(), 16u) << "the search for definitions found too few";
  for (const auto& [function, file] : code.functions)
    EXPECT_TRUE(docs.functions.count({function, file})) << function << " in " << file << " is not in docs/fidelity.md";
  for (const auto& [function, file] : docs.functions)
    EXPECT_TRUE(code.functions.count({function, file}))
        << "docs/fidelity.md lists " << function << " in " << file << ", which the code does not define";
}

TEST(Fidelity, EveryQuirkCommentIsListedUnderItsFile) {
  const Marked code = markedInCode(), docs = listedInDocs();
  EXPECT_FALSE(code.comments.empty());
  EXPECT_EQ(code.comments, docs.comments) << "each Quirk: comment has one row in the second table of docs/fidelity.md";
}

}  // namespace
