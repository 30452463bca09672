// SPDX-License-Identifier: GPL-2.0-or-later
// The mod folder: its files checked by the readers of their kinds and laid over the asset set for the programs.
//
// The programs open their files by name in their current folder. With a mod
// folder, that is a folder of links made for the run: one to each file of the
// data folder, and in place of a set file of the same name, one to the mod's.
// Nothing is written into the data folder or the mod folder; the links go
// when the launcher ends (a launcher killed by SIGKILL leaves the folder of
// links in $TMPDIR, which nothing reads).
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/assetkit/mod_check.h"
#include "tools/assetkit/set_files.h"
#include "tools/borvik2/launcher.h"
#include "tools/support/system.h"

namespace launcher {
namespace {

fs::path Overlay;

void removeOverlay() {
  if (Overlay.empty()) return;
  std::error_code error;
  fs::remove_all(Overlay, error);
  Overlay.clear();
}

// Each file of the mod folder, checked by the reader of the set file it
// replaces; the first the game cannot use stops the launcher.
std::vector<std::pair<std::string, fs::path>> checkedMods(const fs::path& mods) {
  std::error_code error;
  if (!fs::is_directory(mods, error)) stop("no mod folder " + mods.string());
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(mods, error))
    files.emplace_back(entry.path().filename().string(), entry.path());
  if (error) stop("cannot read the mod folder " + mods.string() + ": " + error.message());
  std::sort(files.begin(), files.end());
  for (const auto& [name, path] : files) {
    const assetkit::set::File* as = assetkit::set::find(name);
    if (!as)
      stop(path.string() +
           ": the game reads no file of that name (a mod file replaces one of the set's; "
           "'borvik2-assetkit check' lists what each file does)");
    const assetkit::check::Verdict v = assetkit::check::checkFile(path.string(), *as);
    if (!v.usable) stop(path.string() + ": the game cannot use it: " + v.says);
  }
  return files;
}

}  // namespace

fs::path playFolder(const fs::path& data, const fs::path& modsAsked) {
  if (modsAsked.empty()) return data;
  const fs::path mods = fs::absolute(modsAsked).lexically_normal();
  const auto modFiles = checkedMods(mods);
  const fs::path temp = support::tempFolder();
  int why = 0;
  Overlay = support::newPrivateFolder(temp, "borvik2-mods-" + std::to_string(support::processId()) + "-", why);
  if (Overlay.empty()) stop("cannot make a folder in " + temp.string() + ": " + std::strerror(why));
  atStop(removeOverlay);
  std::atexit(removeOverlay);
  // The mod's names replace the set's whatever their case, as DOS finds names.
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<std::string> replaced;
  for (const auto& [file, path] : modFiles) replaced.push_back(lower(file));
  std::error_code error;
  auto link = [&](const fs::path& target, const std::string& as) {
    // Where links cannot be made (Windows without the right to make them), a copy.
    fs::create_symlink(target, Overlay / as, error);
    if (error) fs::copy_file(target, Overlay / as, error);
    if (error) stop("cannot lay " + target.string() + " over the set: " + error.message());
  };
  for (const auto& entry : fs::directory_iterator(data, error)) {
    const std::string file = entry.path().filename().string();
    if (std::find(replaced.begin(), replaced.end(), lower(file)) == replaced.end()) link(entry.path(), file);
  }
  for (const auto& [file, path] : modFiles) link(path, file);
  return Overlay;
}

}  // namespace launcher
