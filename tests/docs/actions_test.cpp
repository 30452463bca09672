// SPDX-License-Identifier: GPL-2.0-or-later
// The window actions' table against everything that shows it: the README's and man page's rows, --print-config, the binding error and the page's key tables.
//
// A new row in session/window_actions.h (plus its handler, which the window
// host's compile checks) must show in each of these with no edit of its own;
// the README and man page blocks are printed whole when they differ, ready to
// paste.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "headless_run.h"
#include "session/desktop_settings.h"
#include "session/window_actions.h"
#include "tools/support/files.h"
#include "tools/support/spawn.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = BORVIK_SOURCE_DIR;
const fs::path kBin = BORVIK_BIN_DIR;

// A default binding's keys as the documents write them: "f2" as F2, "pause" as Pause.
std::string shownKeys(const settings::Target& t) {
  std::string out = t.keys;
  bool start = true;
  for (char& c : out) {
    if (start) c = char(std::toupper(static_cast<unsigned char>(c)));
    start = c == ' ';
  }
  return out.empty() ? "(none)" : out;
}

// The text between a document's two marker lines (without them); empty when a marker is missing.
std::string between(const std::string& text, const std::string& begin, const std::string& end) {
  const size_t from = text.find(begin);
  if (from == std::string::npos) return "";
  const size_t start = text.find('\n', from);
  const size_t stop = text.find(end, start);
  if (start == std::string::npos || stop == std::string::npos) return "";
  const size_t lineStart = text.rfind('\n', stop);
  return text.substr(start + 1, lineStart == std::string::npos || lineStart < start ? 0 : lineStart - start);
}

// The README's table of the window's keys, one row an action.
std::string readmeRows() {
  std::string out = "| key | action: what it does |\n|---|---|\n";
  for (const settings::Target& t : settings::kWindowActions)
    out += "| " + shownKeys(t) + " | " + t.name + ": " + t.about + " |\n";
  return out;
}

// The man page's list of the window's keys, one entry an action.
std::string manRows() {
  std::string out;
  for (const settings::Target& t : settings::kWindowActions)
    out += ".TP\n.B " + shownKeys(t) + "\n\\fB" + t.name + "\\fR: " + t.about + "\n";
  return out;
}

TEST(WindowActions, TheReadmeAndTheManPageHaveARowOfEachAction) {
  const std::string readme = between(support::readText(kSource / "README.md"), "<!-- window actions",
                                     "<!-- end of window actions");
  EXPECT_EQ(readme, readmeRows()) << "README.md's block between its window actions markers should read:\n"
                                  << readmeRows();
  const std::string man = between(support::readText(kSource / "docs/man/borvik2.6"), ".\\\" window actions",
                                  ".\\\" end of window actions");
  EXPECT_EQ(man, manRows()) << "docs/man/borvik2.6's block between its window actions markers should read:\n"
                            << manRows();
}

// The README's table of the configuration file's settings: one row a plain
// setting, in the file's order, each with its variable and default as the
// settings' table has them (a row folded into the next by an edit once named
// BORVIK_MESSAGES for pause_on_focus_loss and no test saw it). The man page
// names each key with its variable.
TEST(Settings, TheReadmesTableAndTheManPageHaveEachSettingWithItsVariableAndDefault) {
  const std::string readme = support::readText(kSource / "README.md");
  const size_t head = readme.find("| section | key | variable | default | meaning |");
  ASSERT_NE(head, std::string::npos) << "README.md has no table of the settings";
  std::istringstream rows(readme.substr(head));
  std::string line, section, got, want;
  std::getline(rows, line);  // the head
  std::getline(rows, line);  // its rule
  const std::regex cell(R"(^\| *(?:`\[(\w+)\]`)? *\| *`(\w+)` *\| *`(\w+)` *\| *(?:`([^`]*)`)? *\| [^|]+ \|$)");
  // The bindings' sections close the table ([keys], [pad]: see the key tables).
  while (std::getline(rows, line) && line.rfind('|', 0) == 0 && line.find("| `[keys]`") != 0) {
    std::smatch m;
    if (!std::regex_match(line, m, cell)) {
      got += "(not a row of four cells and a meaning) " + line + "\n";
      continue;
    }
    if (m[1].matched) section = m[1];
    got += section + " " + m[2].str() + " " + m[3].str() + " " + m[4].str() + "\n";
  }
  for (const settings::Setting& s : settings::plainSettings())
    want += std::string(s.section) + " " + s.key + " " + s.env + " " + s.defaultValue + "\n";
  EXPECT_EQ(got, want) << "README.md's settings table (section, key, variable, default) should be as above";

  const std::string man = support::readText(kSource / "docs/man/borvik2.6");
  for (const settings::Setting& s : settings::plainSettings()) {
    const std::string entry = ".B " + std::string(s.key) + "\n.RB ( " + s.env;
    EXPECT_NE(man.find(entry), std::string::npos) << "docs/man/borvik2.6 should name " << s.key << " as:\n" << entry;
  }
}

// What a program or the launcher writes, run with the given environment.
std::string output(const std::string& program, const std::vector<std::string>& args, const support::Env& env,
                   bool standardError) {
  // A folder of this run's own: other trees may run the same test at the same time.
  const fs::path scratch = headless::scratch("actions-" + program);
  support::Launch launch;
  launch.program = kBin / program;
  launch.args = args;
  launch.folder = BORVIK_DATA_DIR;
  launch.env = env;
  launch.env.push_back({"XDG_CONFIG_HOME", scratch.string()});
  launch.dropBorvikSettings = true;
  launch.nullInput = true;
  launch.stdoutPath = scratch / "out.txt";
  launch.stderrPath = scratch / "err.txt";
  support::run(launch);
  return support::readText(standardError ? launch.stderrPath : launch.stdoutPath);
}

TEST(WindowActions, PrintConfigAndTheBindingErrorNameEachAction) {
  const std::string config = output("borvik2", {"--print-config"}, {}, false);
  const std::string error = output("game", {}, {{"BORVIK_HOST", "headless"}, {"BORVIK_KEYS", "jump=j"}}, true);
  ASSERT_NE(error.find("with a target of"), std::string::npos) << error;
  const std::string listed = error.substr(error.find("with a target of"));
  for (const settings::Target& t : settings::kWindowActions) {
    const std::string entry = std::string("# ") + t.about + " (default " + (*t.keys ? t.keys : "none") + ")\n" +
                              t.name + " = " + t.keys + "\n";
    EXPECT_NE(config.find(entry), std::string::npos) << t.name << " in --print-config:\n" << config;
    EXPECT_NE(listed.find(std::string(" ") + t.name + " "), std::string::npos) << t.name << " in: " << error;
  }
}

// The launcher's options, as its --help lists them, each in the README's table and the man page.
TEST(LauncherOptions, TheReadmeAndTheManPageNameEachOption) {
  const std::string help = output("borvik2", {"--help"}, {}, false);
  // The README's table rows ("| `--scale N` | ...") and the man page's option lines (".BI \\-\\-scale ...").
  std::string readme, man;
  std::stringstream readmeLines(support::readText(kSource / "README.md")),
      manLines(support::readText(kSource / "docs/man/borvik2.6"));
  for (std::string line; std::getline(readmeLines, line);)
    if (line.rfind("| `--", 0) == 0) readme += line + "\n";
  for (std::string line; std::getline(manLines, line);)
    if (line.rfind(".B", 0) == 0) man += line + "\n";
  const std::regex option(R"(--[a-z][a-z-]*)");
  int options = 0;
  for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it, ++options) {
    const std::string name = it->str();
    std::string inMan;  // the man page writes each hyphen as \-
    for (const char c : name) inMan += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(readme.find("`" + name), std::string::npos) << name << " is not in the README's table of options";
    EXPECT_NE(man.find(inMan), std::string::npos) << name << " is not in docs/man/borvik2.6";
  }
  EXPECT_GE(options, 15) << help;
}

TEST(WindowActions, ThePagesKeyTablesHoldEachActionAndThePagesKeys) {
  const std::string js = support::readText(BORVIK_PAGE_KEYS_JS);
  ASSERT_FALSE(js.empty()) << BORVIK_PAGE_KEYS_JS;
  const std::string keys = js.substr(js.find("var BORVIK_ACTION_KEYS"));
  for (int a = 0; a < settings::kActionTargets; ++a) {
    const settings::Target& t = settings::kWindowActions[a];
    EXPECT_NE(js.find(std::string("{name: '") + t.name + "', "), std::string::npos) << t.name;
    std::string about = t.about;  // as a JavaScript string literal in single quotes
    for (size_t at = about.find('\''); at != std::string::npos; at = about.find('\'', at + 2)) about.insert(at, "\\");
    EXPECT_NE(js.find("about: '" + about + "'"), std::string::npos) << t.name;
    // A page action's default key ("f2") under its browser code ("F2").
    const std::string code = shownKeys(t);
    EXPECT_EQ(keys.find("  " + code + ": " + std::to_string(a) + ",\n") != std::string::npos, t.page) << t.name;
  }
  // The page's own host script keeps no key table of its own.
  const std::string host = support::readText(kSource / "hosts/page/host_web.js");
  for (const char* table : {"BORVIK_KEY_CODES = {", "BORVIK_PAD_KEYS = {", "BORVIK_GOING_BACK", "KeyA"})
    EXPECT_EQ(host.find(table), std::string::npos) << table << " in host_web.js";
}

}  // namespace
