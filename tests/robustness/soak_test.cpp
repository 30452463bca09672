// SPDX-License-Identifier: GPL-2.0-or-later
// A short soak: minutes of seeded random play, every room's heap audited, the trace and memory bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "headless_run.h"

namespace robust {
namespace {

namespace fs = std::filesystem;
using headless::haveAssets;
using headless::scratch;

std::map<std::string, double> readSummary(const fs::path& file) {
  std::map<std::string, double> values;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (const size_t eq = line.find('='); eq != std::string::npos)
      values[line.substr(0, eq)] = std::stod(line.substr(eq + 1));
  return values;
}

TEST(Soak, FiveVirtualMinutesOfRandomKeysLeaveEveryRoomsHeapReturned) {
  if (!haveAssets()) GTEST_SKIP() << "no generated asset set";
  const fs::path out = scratch("soak");
  const std::string command = std::string(BORVIK_BIN_DIR) + "/soak --minutes 5 --seed 1 --out " + out.string() + " > " +
                              (out / "log.txt").string() + " 2>&1";
  const int status = std::system(command.c_str());
  std::map<std::string, double> s = readSummary(out / "summary.txt");
  ASSERT_FALSE(s.empty()) << "no summary";
  EXPECT_EQ(status, 0);
  EXPECT_GE(s["virtual_minutes"], 4.99);
  EXPECT_EQ(s["crashes"], 0);
  EXPECT_EQ(s["stops"], 0);
  // Play got about: well into the ring of rooms, prompts answered yes, new games.
  EXPECT_GE(s["distinct_rooms"], 5);
  EXPECT_GE(s["prompts"], 3);
  EXPECT_GE(s["new_games"], 3);
  // Two audits a room and two a closing animation, all balanced, and the
  // audited game played exactly as the game did.
  EXPECT_EQ(s["heap_checks"], 2 * s["rooms"] + 2 * s["endings"]);
  EXPECT_EQ(s["heap_unbalanced"], 0);
  EXPECT_EQ(s["trace_mismatches"], 0);
  // Frame events at most at the display's 70 Hz, with room to spare.
  EXPECT_LT(s["trace_bytes_per_virtual_minute"], 1 << 20);
  EXPECT_LT(s["peak_rss_kb"], 512 * 1024);
}

}  // namespace
}  // namespace robust
