// SPDX-License-Identifier: GPL-2.0-or-later
// The one bounded reader of regular files and the one whole-file writer, shared by every layer.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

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

#ifdef _WIN32
// A name for the wide calls, the names being UTF-8 whatever the process's code page.
std::wstring wide(const std::string& utf8) {
  std::wstring text(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), int(text.size()));
  return text;
}
#endif

bool replace(const std::string& from, const std::string& to) {
#ifdef _WIN32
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

}  // namespace

long processId() {
#ifdef _WIN32
  return long(GetCurrentProcessId());
#else
  return long(::getpid());
#endif
}

bool processEnded(long pid) {
  if (pid <= 0) return false;
#ifdef _WIN32
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // no process of that id
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
#else
  return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#endif
}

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

namespace {

// The bytes in a temporary file beside path, written, synced and closed; its
// name, or "" with why on a failure (nothing is left then).
std::string writeBeside(const std::string& path, std::string_view bytes, std::string& why) {
  const std::string temp = temporaryBeside(path);
  const int descriptor = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | kBinary | kCloseOnExec, 0644);
  if (descriptor < 0) {
    why = "cannot create a file in " + folderOf(path) + ": " + systemError(errno);
    return "";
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
  if (!ok) {
    std::remove(temp.c_str());
    return "";
  }
  return temp;
}

// Gives the file its name only where no file has it; false with errno set
// (EEXIST when one has).
bool takeFreeName(const std::string& temp, const std::string& path) {
#ifdef _WIN32
  if (MoveFileExW(wide(temp).c_str(), wide(path).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD why = GetLastError();
  errno = why == ERROR_ALREADY_EXISTS || why == ERROR_FILE_EXISTS ? EEXIST
          : why == ERROR_DISK_FULL                                ? ENOSPC
          : why == ERROR_PATH_NOT_FOUND                           ? ENOENT
                                                                  : EACCES;
  return false;
#else
  // A hard link takes a name that is free, or fails; the temporary name then goes.
  if (::link(temp.c_str(), path.c_str()) == 0) {
    std::remove(temp.c_str());
    return true;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  // A file system without hard links: the name is taken by an empty file,
  // then the whole one is renamed over it.
  const int reserved = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kCloseOnExec, 0644);
  if (reserved < 0) return false;
  ::close(reserved);
  if (std::rename(temp.c_str(), path.c_str()) == 0) return true;
  const int error = errno;
  std::remove(path.c_str());
  errno = error;
  return false;
#endif
}

}  // namespace

bool writeFile(const std::string& path, std::string_view bytes, std::string& why) {
  const std::string temp = writeBeside(path, bytes, why);
  if (temp.empty()) return false;
  if (!replace(temp, path)) {
    why = "cannot put the file in place: " + systemError(errno);
    std::remove(temp.c_str());
    return false;
  }
  syncFolder(path);
  return true;
}

bool writeNewFile(const std::string& path, std::string_view bytes, std::string& why) {
  const std::string temp = writeBeside(path, bytes, why);
  if (temp.empty()) return false;
  if (!takeFreeName(temp, path)) {
    const int error = errno;
    why = error == EEXIST ? "a file of that name exists" : "cannot put the file in place: " + systemError(error);
    std::remove(temp.c_str());
    errno = error;
    return false;
  }
  syncFolder(path);
  return true;
}

// --- Temporary files, and those of writers that are gone -----------------------

namespace {

constexpr const char* kSetListStem = ".borvik2-set";
constexpr std::string_view kTempMark = ".borvik2";  // the end of every temporary file's name
constexpr std::string_view kSetListHead = "borvik2 file set 1\n";
constexpr std::string_view kSetListEnd = "end\n";

// What a name of a temporary file says: its kind ("tmp", "part", "set"),
// the writer's process id, and where the suffix begins; kind empty when the
// name is not one ("<name>.<kind>-<pid>-<n>.borvik2", digits only).
struct TempName {
  std::string_view kind;
  long pid = 0;
  size_t suffixAt = 0;
};

TempName parseTempName(std::string_view name) {
  // Only names that end with the mark are ours: a user's "notes.tmp-2024-12" is not.
  if (name.size() <= kTempMark.size() || name.substr(name.size() - kTempMark.size()) != kTempMark) return {};
  name.remove_suffix(kTempMark.size());
  auto digitsBefore = [&](size_t end) {
    size_t at = end;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at;
    return at;
  };
  const size_t serialAt = digitsBefore(name.size());
  if (serialAt == name.size() || serialAt < 2 || name[serialAt - 1] != '-') return {};
  const size_t pidAt = digitsBefore(serialAt - 1);
  if (pidAt == serialAt - 1 || pidAt < 2 || name[pidAt - 1] != '-' || serialAt - 1 - pidAt > 9) return {};
  for (const std::string_view kind : {"tmp", "part", "set"}) {
    if (pidAt < kind.size() + 2) continue;
    const size_t dotAt = pidAt - 1 - kind.size() - 1;
    if (name[dotAt] == '.' && name.substr(dotAt + 1, kind.size()) == kind) {
      long pid = 0;
      for (const char c : name.substr(pidAt, serialAt - 1 - pidAt)) pid = pid * 10 + (c - '0');
      return {kind, pid, dotAt};
    }
  }
  return {};
}

// The regular files of a folder, by name; empty when it cannot be read.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    try {
      if (it->is_regular_file(error)) names.push_back(it->path().filename().string());
    } catch (const std::exception&) {
      // a name this system cannot give as text: not one of ours
    }
  }
  return names;
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder == "." ? name : folder + "/" + name;
}

// The list of a set: for each file its temporary name and its target, both
// plain names in the list's folder, each with its length, and a closing line.
std::string setList(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string list(kSetListHead);
  for (const auto& [temp, target] : files)
    list += std::to_string(temp.size()) + " " + std::to_string(target.size()) + "\n" + temp + target + "\n";
  list += kSetListEnd;
  return list;
}

// The files of a list; false when it is not a whole list (it was being
// written when its writer stopped, so no file of the set was renamed yet), or
// names anything but a file of its own writer's beside it.
bool parseSetList(std::string_view text, long pid, std::vector<std::pair<std::string, std::string>>& files) {
  if (text.substr(0, kSetListHead.size()) != kSetListHead) return false;
  text.remove_prefix(kSetListHead.size());
  while (text != kSetListEnd) {
    const size_t lineEnd = text.find('\n');
    if (lineEnd == std::string_view::npos || lineEnd > 24) return false;
    unsigned long long tempSize = 0, targetSize = 0;
    char tail = 0;
    if (std::sscanf(std::string(text.substr(0, lineEnd)).c_str(), "%llu %llu%c", &tempSize, &targetSize, &tail) != 2 ||
        tempSize > 4096 || targetSize > 4096)
      return false;
    text.remove_prefix(lineEnd + 1);
    if (text.size() < tempSize + targetSize + 1 || text[tempSize + targetSize] != '\n') return false;
    std::string temp(text.substr(0, tempSize)), target(text.substr(tempSize, targetSize));
    text.remove_prefix(tempSize + targetSize + 1);
    const TempName name = parseTempName(temp);
    if (target.empty() || target.find_first_of("/\\") != std::string::npos || name.kind != "part" || name.pid != pid ||
        temp.compare(0, name.suffixAt, target) != 0 || name.suffixAt != target.size())
      return false;
    files.emplace_back(std::move(temp), std::move(target));
  }
  return true;
}

// Finishes the set a writer that is gone was putting in place from its list:
// every file of it still under its temporary name is renamed over its target.
void finishSet(const std::string& folder, const std::string& listName, long pid) {
  const std::string list = joined(folder, listName);
  std::string text, why;
  std::vector<std::pair<std::string, std::string>> files;
  if (readFile(list, kStateMaxBytes, text, why) && parseSetList(text, pid, files)) {
    for (const auto& [temp, target] : files)
      if (isRegularFile(joined(folder, temp))) replace(joined(folder, temp), joined(folder, target));
    syncFolder(joined(folder, "."));
  }
  std::remove(list.c_str());
}

std::mutex gTidiedMutex;
std::set<std::string> gTidied;  // the folders this process has tidied

}  // namespace

void tidyFolder(const std::string& folder) {
  const std::vector<std::string> names = filesIn(folder);
  std::map<long, bool> ended;
  auto gone = [&](long pid) {
    const auto found = ended.find(pid);
    return found != ended.end() ? found->second : (ended[pid] = pid != processId() && processEnded(pid));
  };
  // The sets first: their files are still under temporary names.
  for (const std::string& name : names) {
    const TempName t = parseTempName(name);
    if (t.kind == "set" && name.compare(0, t.suffixAt, kSetListStem) == 0 && gone(t.pid))
      finishSet(folder, name, t.pid);
  }
  for (const std::string& name : names) {
    const TempName t = parseTempName(name);
    if ((t.kind == "tmp" || t.kind == "part") && gone(t.pid)) std::remove(joined(folder, name).c_str());
  }
}

std::string temporaryBeside(const std::string& target, const char* kind) {
  static std::atomic<unsigned> serial{0};
  const std::string folder = folderOf(target);
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(gTidiedMutex);
    first = gTidied.insert(folder).second;
  }
  if (first) tidyFolder(folder);
  return target + "." + kind + "-" + std::to_string(processId()) + "-" + std::to_string(serial++) +
         std::string(kTempMark);
}

std::string beingWritten(const std::string& target) {
  const std::string folder = folderOf(target);
  const size_t slash = target.find_last_of("/\\");
  const std::string stem = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string newest;
  std::filesystem::file_time_type newestTime{};
  for (const std::string& name : filesIn(folder)) {
    const TempName t = parseTempName(name);
    if (t.kind != "tmp" || t.suffixAt != stem.size() || name.compare(0, stem.size(), stem) != 0 || processEnded(t.pid))
      continue;
    std::error_code error;
    const auto time = std::filesystem::last_write_time(joined(folder, name), error);
    if (!error && (newest.empty() || time > newestTime)) {
      newest = joined(folder, name);
      newestTime = time;
    }
  }
  return newest;
}

bool GrowingFile::open(const std::string& target, std::string& why) {
  abandon();
  error_ = 0;
  target_ = target;
  temp_ = temporaryBeside(target);
  const int descriptor = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | kBinary | kCloseOnExec, 0644);
  if (descriptor >= 0) file_ = ::fdopen(descriptor, "wb");
  if (!file_) {
    why = "cannot create a file in " + folderOf(target) + ": " + systemError(errno);
    if (descriptor >= 0) {
      ::close(descriptor);
      std::remove(temp_.c_str());
    }
    temp_.clear();
    return false;
  }
  return true;
}

bool GrowingFile::finish(std::string& why) {
  if (!file_) {
    why = "cannot write: not open";
    return false;
  }
  // A write that failed as the file grew (a full disk) left its mark on the
  // stream; the flush of what is left says why.
  errno = 0;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && !error_;
  int error = error_ ? error_ : errno ? errno : EIO;
  if (ok && !syncFile(fileno(file_))) {
    ok = false;
    error = errno;
  }
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  file_ = nullptr;
  if (ok && !replace(temp_, target_)) {
    why = "cannot put the file in place: " + systemError(errno);
    std::remove(temp_.c_str());
    temp_.clear();
    return false;
  }
  if (!ok) {
    why = "cannot write: " + systemError(error);
    std::remove(temp_.c_str());
    temp_.clear();
    return false;
  }
  syncFolder(target_);
  temp_.clear();
  return true;
}

void GrowingFile::abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
}

// --- A set of files written whole --------------------------------------------

namespace {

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
  File file{path, temporaryBeside(path, "part")};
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
  // A folder in a target's place could not be replaced: said before anything is in place.
  for (const File& f : files_) {
    struct stat status {};
    if (::stat(f.target.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      why = f.target + ": cannot put the file in place: " + systemError(EISDIR);
      rollBack();
      return false;
    }
  }
#ifdef __linux__
  if (!syncFileSystems(folders, why)) {
    rollBack();
    return false;
  }
#endif
  step(Step::kSynced, 0);
  // The list of each folder's files, durable before the first rename: from
  // here on a writer that stops is finished by the next one.
  std::vector<std::string> lists;
  for (const std::string& folder : folders) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const File& f : files_) {
      if (folderOf(f.target) != folder) continue;
      const size_t slash = f.target.find_last_of("/\\");
      const size_t at = slash == std::string::npos ? 0 : slash + 1;
      entries.emplace_back(f.temp.substr(at), f.target.substr(at));
    }
    const std::string list = temporaryBeside(joined(folder, kSetListStem), "set");
    const int descriptor = ::open(list.c_str(), O_WRONLY | O_CREAT | O_EXCL | kBinary | kCloseOnExec, 0644);
    bool ok = descriptor >= 0 && writeAll(descriptor, setList(entries)) && syncFile(descriptor);
    if (!ok) why = "cannot write in " + folder + ": " + systemError(errno);
    if (descriptor >= 0 && ::close(descriptor) != 0 && ok) {
      why = "cannot write in " + folder + ": " + systemError(errno);
      ok = false;
    }
    if (descriptor >= 0) lists.push_back(list);
    if (!ok) {
      for (const std::string& l : lists) std::remove(l.c_str());
      rollBack();
      return false;
    }
    syncFolder(list);
  }
  step(Step::kListed, 0);
  size_t placed = 0;
  for (File& f : files_) {
    if (!replace(f.temp, f.target)) {
      why = f.target + ": cannot put the file in place: " + systemError(errno);
      for (const std::string& l : lists) std::remove(l.c_str());
      rollBack();
      return false;
    }
    f.placed = true;
    step(Step::kPlaced, ++placed);
  }
  for (const std::string& folder : folders) syncFolder(folder + "/.");
  step(Step::kFoldersSynced, placed);
  for (const std::string& l : lists) std::remove(l.c_str());
  committed_ = true;
  return true;
}

}  // namespace platform::fileio
