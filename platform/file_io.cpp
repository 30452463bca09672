// SPDX-License-Identifier: GPL-2.0-or-later
// The one bounded reader of regular files and the one whole-file writer, shared by every layer.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform::fileio {
namespace {

#ifndef O_NONBLOCK
constexpr int kNonBlocking = 0;  // no FIFOs to block on where the flag is missing
#else
constexpr int kNonBlocking = O_NONBLOCK;
#endif
#ifdef O_CLOEXEC
constexpr int kCloseOnExec = O_CLOEXEC;
#else
constexpr int kCloseOnExec = 0;
#endif
#ifdef O_BINARY
constexpr int kBinary = O_BINARY;
#else
constexpr int kBinary = 0;
#endif

// What a file that is not regular is, for the refusal's line.
std::string notRegular(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return "a directory, not a file";
#ifdef S_ISFIFO
  if (S_ISFIFO(status.st_mode)) return "a FIFO, not a file";
#endif
#ifdef S_ISSOCK
  if (S_ISSOCK(status.st_mode)) return "a socket, not a file";
#endif
  if (S_ISCHR(status.st_mode)) return "a device, not a file";
#ifdef S_ISBLK
  if (S_ISBLK(status.st_mode)) return "a device, not a file";
#endif
  return "not a regular file";
}

// Writes all bytes; false with errno set on a failure (a short write of a
// full disk counts as one: ENOSPC).
bool writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(descriptor, bytes.data(),
                           static_cast<unsigned>(bytes.size() > (1u << 30) ? (1u << 30) : bytes.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

bool syncFile(int descriptor) {
#ifdef _WIN32
  // FlushFileBuffers: the file's data and size on the disk.
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle)) return true;
  errno = EIO;
  return false;
#else
  while (::fsync(descriptor) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
#endif
}

bool replace(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // The wide call, the names being UTF-8 whatever the process's code page.
  auto wide = [](const std::string& utf8) {
    std::wstring text(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), int(text.size()));
    return text;
  };
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  const DWORD why = GetLastError();
  errno = why == ERROR_DISK_FULL ? ENOSPC : why == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
  return false;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// The folder of a path, for the temporary file beside it and its sync.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The rename reaches the disk only with its folder synced; a failure there is
// not the file's (some file systems cannot sync a folder), so it is not reported.
void syncFolder(const std::string& path) {
#ifndef _WIN32
  const int descriptor = ::open(folderOf(path).c_str(), O_RDONLY | kCloseOnExec);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
#else
  (void)path;
#endif
}

int processId() {
#ifdef _WIN32
  return ::_getpid();
#else
  return int(::getpid());
#endif
}

}  // namespace

bool syncToDisk(int descriptor) { return syncFile(descriptor); }

bool renameOver(const std::string& from, const std::string& to) {
  if (!replace(from, to)) return false;
  syncFolder(to);
  return true;
}

std::string systemError(int error) {
  const char* text = std::strerror(error);
  return text ? text : "error " + std::to_string(error);
}

Opened openRegular(const std::string& path) {
  Opened opened;
  if (path.empty()) {
    opened.why = "no file name";
    return opened;
  }
  const int descriptor = ::open(path.c_str(), O_RDONLY | kBinary | kCloseOnExec | kNonBlocking);
  if (descriptor < 0) {
    opened.why = errno == ENOENT ? std::string("not found") : "cannot open: " + systemError(errno);
    return opened;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    opened.why = "cannot open: " + systemError(errno);
    ::close(descriptor);
    return opened;
  }
  if (!S_ISREG(status.st_mode)) {
    opened.why = notRegular(status);
    ::close(descriptor);
    return opened;
  }
#if !defined(_WIN32) && defined(O_NONBLOCK)
  // Reads of a regular file never block; the flag is dropped all the same so
  // that a reader sees plain blocking reads.
  if (const int flags = ::fcntl(descriptor, F_GETFL); flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
#endif
  opened.descriptor = descriptor;
  opened.sizeBytes = status.st_size > 0 ? uint64_t(status.st_size) : 0;
  return opened;
}

std::FILE* createNew(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kBinary | kCloseOnExec, 0644);
  if (descriptor < 0) return nullptr;
  std::FILE* file = ::fdopen(descriptor, "wb");
  if (!file) {
    const int why = errno;
    ::close(descriptor);
    errno = why;
  }
  return file;
}

int64_t readAt(int descriptor, void* to, uint32_t count, uint64_t position) {
#ifdef _WIN32
  // ReadFile at an offset: the descriptor's own position is not used.
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = DWORD(position);
  at.OffsetHigh = DWORD(position >> 32);
  DWORD got = 0;
  if (!ReadFile(handle, to, count, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return got;
#else
  return ::pread(descriptor, to, count, off_t(position));
#endif
}

bool isRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool readFile(const std::string& path, uint64_t limitBytes, std::string& text, std::string& why) {
  text.clear();
  Opened opened = openRegular(path);
  if (!opened) {
    why = opened.why;
    return false;
  }
  const auto tooLarge = [&] { return "larger than the " + std::to_string(limitBytes) + " bytes such a file may have"; };
  bool ok = opened.sizeBytes <= limitBytes;
  if (!ok) why = tooLarge();
  if (ok) {
    // The size is only a hint (the file may grow or shrink while it is read);
    // the limit holds on what is read.
    text.reserve(size_t(opened.sizeBytes));
    char block[1 << 16];
    for (;;) {
      const auto n = ::read(opened.descriptor, block, sizeof block);
      if (n < 0) {
        if (errno == EINTR) continue;
        why = "cannot read: " + systemError(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      if (text.size() + size_t(n) > limitBytes) {
        why = tooLarge();
        ok = false;
        break;
      }
      text.append(block, size_t(n));
    }
  }
  ::close(opened.descriptor);
  if (!ok) text.clear();
  return ok;
}

bool writeFile(const std::string& path, std::string_view bytes, std::string& why) {
  static std::atomic<unsigned> serial{0};
  const std::string temp = path + ".tmp-" + std::to_string(processId()) + "-" + std::to_string(serial++);
  const int descriptor = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | kBinary | kCloseOnExec, 0644);
  if (descriptor < 0) {
    why = "cannot create a file in " + folderOf(path) + ": " + systemError(errno);
    return false;
  }
  bool ok = writeAll(descriptor, bytes);
  if (!ok) why = "cannot write: " + systemError(errno);
  if (ok && !syncFile(descriptor)) {
    why = "cannot write: " + systemError(errno);
    ok = false;
  }
  if (::close(descriptor) != 0 && ok) {
    why = "cannot write: " + systemError(errno);
    ok = false;
  }
  if (ok && !replace(temp, path)) {
    why = "cannot put the file in place: " + systemError(errno);
    ok = false;
  }
  if (!ok) {
    std::remove(temp.c_str());
    return false;
  }
  syncFolder(path);
  return true;
}

// --- A set of files written whole --------------------------------------------

namespace {

// The temporary name of a file of a set, beside its target (a suffix of its
// own, so that it never meets writeFile's temporary of the same target).
std::string setTempBeside(const std::string& path) {
  static std::atomic<unsigned> serial{0};
  return path + ".part-" + std::to_string(processId()) + "-" + std::to_string(serial++);
}

// Each folder once, in the order first seen.
std::vector<std::string> foldersOf(const std::vector<std::string>& paths) {
  std::vector<std::string> folders;
  for (const std::string& p : paths) {
    std::string folder = folderOf(p);
    bool seen = false;
    for (const std::string& f : folders) seen = seen || f == folder;
    if (!seen) folders.push_back(std::move(folder));
  }
  return folders;
}

#ifdef __linux__
// Makes every file written to the file systems of these folders durable: one
// syncfs per file system (it reports the write-back errors of the files since
// they were opened, on the kernels that keep them).
bool syncFileSystems(const std::vector<std::string>& folders, std::string& why) {
  std::vector<dev_t> synced;
  for (const std::string& folder : folders) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | kCloseOnExec);
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
      why = "cannot write in " + folder + ": " + systemError(errno);
      if (descriptor >= 0) ::close(descriptor);
      return false;
    }
    bool seen = false;
    for (const dev_t d : synced) seen = seen || d == status.st_dev;
    if (!seen) {
      if (::syncfs(descriptor) != 0) {
        why = "cannot write in " + folder + ": " + systemError(errno);
        ::close(descriptor);
        return false;
      }
      synced.push_back(status.st_dev);
    }
    ::close(descriptor);
  }
  return true;
}
#endif

}  // namespace

WholeFiles::~WholeFiles() {
  if (!committed_) rollBack();
}

void WholeFiles::rollBack() {
  failed_ = true;
  for (const File& f : files_) {
    if (!f.placed)
      std::remove(f.temp.c_str());
    else if (!f.existed)
      std::remove(f.target.c_str());
  }
  files_.clear();
}

bool WholeFiles::add(const std::string& path, std::string_view bytes, std::string& why) {
  if (committed_ || failed_) {
    why = committed_ ? "a set of files committed already" : "a set of files that failed already";
    return false;
  }
  File file{path, setTempBeside(path)};
  struct stat status {};
  file.existed = ::stat(path.c_str(), &status) == 0;
  const int descriptor = ::open(file.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | kBinary | kCloseOnExec, 0644);
  if (descriptor < 0) {
    why = "cannot create a file in " + folderOf(path) + ": " + systemError(errno);
    rollBack();
    return false;
  }
  files_.push_back(file);
  bool ok = writeAll(descriptor, bytes);
#ifndef __linux__
  // No syncfs here: each file is synced as it is closed (on Windows, FlushFileBuffers).
  ok = ok && syncFile(descriptor);
#endif
  if (!ok) why = "cannot write: " + systemError(errno);
  if (::close(descriptor) != 0 && ok) {
    why = "cannot write: " + systemError(errno);
    ok = false;
  }
  if (!ok) rollBack();
  return ok;
}

bool WholeFiles::commit(std::string& why) {
  if (committed_ || failed_) {
    why = committed_ ? "a set of files committed already" : "a set of files that failed already";
    return false;
  }
  std::vector<std::string> targets;
  for (const File& f : files_) targets.push_back(f.target);
  const std::vector<std::string> folders = foldersOf(targets);
#ifdef __linux__
  if (!syncFileSystems(folders, why)) {
    rollBack();
    return false;
  }
#endif
  for (File& f : files_) {
    if (!replace(f.temp, f.target)) {
      why = f.target + ": cannot put the file in place: " + systemError(errno);
      rollBack();
      return false;
    }
    f.placed = true;
  }
  for (const std::string& folder : folders) syncFolder(folder + "/.");
  committed_ = true;
  return true;
}

}  // namespace platform::fileio
