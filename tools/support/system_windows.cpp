// SPDX-License-Identifier: GPL-2.0-or-later
// What differs between the systems the tools run on, for Windows: the module's file, the wide calls, the Known Folders.
#include <windows.h>
// After windows.h:
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_io.h"
#include "tools/support/system.h"
#include "tools/support/wide.h"

namespace support {

fs::path ownProgram(const char* argv0) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
    if (n == 0) return fs::absolute(fs::u8path(argv0));
    if (n < name.size()) {
      name.resize(n);
      return name;
    }
    name.resize(name.size() * 2);
  }
}

// Windows runs any file it can read whose name ends in one of its program
// extensions; the launcher's programs are .exe files.
bool canRun(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    errno = ENOENT;
    return false;
  }
  return _waccess(path.c_str(), 4) == 0;
}
bool canRead(const fs::path& path) { return _waccess(path.c_str(), 4) == 0; }
bool canWrite(const fs::path& path) { return _waccess(path.c_str(), 2) == 0; }

void setEnvironment(const std::string& name, const std::string& value) {
  _wputenv_s(wideOf(name).c_str(), wideOf(value).c_str());
}
// An empty value removes the name from the environment on Windows.
void unsetEnvironment(const std::string& name) { _wputenv_s(wideOf(name).c_str(), L""); }

std::optional<fs::path> knownFolder(UserFolder folder) {
  const KNOWNFOLDERID* id = &FOLDERID_RoamingAppData;
  switch (folder) {
    case UserFolder::kConfig: id = &FOLDERID_RoamingAppData; break;
    case UserFolder::kData: id = &FOLDERID_SavedGames; break;
    case UserFolder::kState: id = &FOLDERID_LocalAppData; break;
    case UserFolder::kPictures: id = &FOLDERID_Pictures; break;
  }
  PWSTR path = nullptr;
  std::optional<fs::path> found;
  if (SHGetKnownFolderPath(*id, KF_FLAG_CREATE, nullptr, &path) == S_OK) found = fs::path(path);
  CoTaskMemFree(path);
  // Without the folder, the local application data (always there) takes its place.
  if (!found && folder != UserFolder::kState) return knownFolder(UserFolder::kState);
  return found;
}

fs::path tempFolder() {
  std::error_code error;
  return fs::temp_directory_path(error);
}

// The file layer's, which removes the temporary files of writers that are gone.
long processId() { return platform::fileio::processId(); }

bool processEnded(long pid) { return platform::fileio::processEnded(pid); }

fs::path newPrivateFile(const fs::path& folder, const std::string& stem, int& error) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const fs::path name = folder / fs::u8path(stem + std::to_string(GetCurrentProcessId()) + "-" +
                                              std::to_string(GetTickCount64() + attempt));
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      error = 0;
      return name;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  error = EACCES;
  return {};
}

// A new file's permissions are its folder's.
void giveUsualPermissions(const fs::path&) {}

fs::path newPrivateFolder(const fs::path& folder, const std::string& stem, int& error) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const fs::path name = folder / fs::u8path(stem + std::to_string(GetCurrentProcessId()) + "-" +
                                              std::to_string(GetTickCount64() + attempt));
    if (CreateDirectoryW(name.c_str(), nullptr)) {
      error = 0;
      return name;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  error = EACCES;
  return {};
}

fs::path findOnPath(const std::string& name) {
  std::wstring found(MAX_PATH, L'\0');
  const DWORD n = SearchPathW(nullptr, wideOf(name).c_str(), L".exe", DWORD(found.size()), found.data(), nullptr);
  if (n == 0 || n >= found.size()) return {};
  found.resize(n);
  return found;
}

}  // namespace support
