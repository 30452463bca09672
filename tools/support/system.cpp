// SPDX-License-Identifier: GPL-2.0-or-later
// What differs between the systems the tools run on, for POSIX: /proc/self/exe, access, setenv, mkstemp.
#include "tools/support/system.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/file_io.h"

namespace support {

// Answers the tools' questions about a POSIX host and makes their temporary files and folders.
// Paths and the environment are asked of the system on each call, with nothing cached between
// calls. The makers of private files and folders report failure through an empty path and an errno
// in error. Here /proc/self/exe comes first, and argv0 made absolute is the fallback.
fs::path ownProgram(const char* argv0) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) self = fs::absolute(argv0, error);
  return self;
}

bool canRun(const fs::path& path) { return access(path.c_str(), X_OK) == 0; }
bool canRead(const fs::path& path) { return access(path.c_str(), R_OK) == 0; }
bool canWrite(const fs::path& path) {
  std::error_code error;
  // Making a file in a folder needs search permission as well as write permission.
  return access(path.c_str(), fs::is_directory(path, error) ? W_OK | X_OK : W_OK) == 0;
}

void setEnvironment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }
void unsetEnvironment(const std::string& name) { unsetenv(name.c_str()); }

std::optional<fs::path> knownFolder(UserFolder) { return std::nullopt; }

fs::path tempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// The file layer's, which removes the temporary files of writers that are gone.
long processId() { return platform::fileio::processId(); }

bool processEnded(long pid) { return platform::fileio::processEnded(pid); }

fs::path newPrivateFile(const fs::path& folder, const std::string& stem, int& error) {
  // mkstemp overwrites the six X's in place, so name holds the real file name afterwards.
  std::string name = (folder / (stem + "XXXXXX")).string();
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = errno;
    return {};
  }
  // Only the name is handed on; the empty file stays and keeps that name taken.
  close(fd);
  error = 0;
  return name;
}

void giveUsualPermissions(const fs::path& path) {
  // The umask can be read only by setting it, so it is put back at once. With 022, the file gets
  // 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(path.c_str(), 0666 & ~mask);
}

fs::path newPrivateFolder(const fs::path& folder, const std::string& stem, int& error) {
  std::string name = (folder / (stem + "XXXXXX")).string();
  if (!mkdtemp(name.data())) {
    error = errno;
    return {};
  }
  error = 0;
  return name;
}

// Walks PATH left to right and returns the first regular file we may execute. An empty element
// means the current folder: "/usr/bin::/bin" tries /usr/bin, then ".", then /bin. An unset PATH
// tries "." alone.
fs::path findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (true) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace support
