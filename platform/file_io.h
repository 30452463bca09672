// SPDX-License-Identifier: GPL-2.0-or-later
// The one bounded reader of regular files and the one whole-file writer, shared by every layer.
//
// Every file the system reads goes through openRegular or readFile: only a
// regular file is opened (a FIFO, a device or a directory is refused at once,
// never waited on), and a whole read stops at the limit of its kind of file.
// Every file written for the player goes through writeFile: a temporary file
// beside the target, every write checked, flushed and synced, then renamed
// over the target, so the target holds the old contents or the new, never a
// part. The limits are listed in the README (Files and their limits).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fileio {

// The size limits of the files read whole, one per kind of file.
inline constexpr uint64_t kKiB = 1024;
inline constexpr uint64_t kMiB = 1024 * kKiB;
inline constexpr uint64_t kStateMaxBytes = 16 * kMiB;        // a state: its head and the keys of the run
inline constexpr uint64_t kInputScriptMaxBytes = 16 * kMiB;  // BORVIK_INPUT, recordings played back
inline constexpr uint64_t kDataFileMaxBytes = 256 * kMiB;    // a data file hashed whole (states, the manifest check)
inline constexpr uint64_t kManifestMaxBytes = 1 * kMiB;      // the asset set's manifest
inline constexpr uint64_t kConfigMaxBytes = 1 * kMiB;        // the launcher's configuration file
inline constexpr uint64_t kSmallTextMaxBytes = 64 * kKiB;    // window.conf, user-dirs.dirs, a launcher's report

// A regular file opened for reading.
struct Opened {
  int descriptor = -1;  // -1 when refused
  uint64_t sizeBytes = 0;
  std::string why;  // what is wrong when refused: "not found", "a FIFO, not a file", ...
  explicit operator bool() const { return descriptor >= 0; }
};

// Opens a file for reading only if it is a regular file. A FIFO is opened
// without blocking and refused after a look at what it is, as are devices,
// sockets and directories; the caller closes the descriptor it gets.
Opened openRegular(const std::string& path);

// The whole of a regular file of at most limitBytes; false, with a one-line
// reason ("a FIFO, not a file", "larger than 1048576 bytes", ...), otherwise.
bool readFile(const std::string& path, uint64_t limitBytes, std::string& text, std::string& why);

// Creates a file that must not exist yet, for writing bytes (fopen's "wbx",
// which not every C runtime has); nullptr with errno set (EEXIST when it did).
std::FILE* createNew(const std::string& path);

// Reads up to count bytes at a position of an opened file without moving
// where other reads of it start (pread); the bytes read, or -1 with errno set.
int64_t readAt(int descriptor, void* to, uint32_t count, uint64_t position);

// For a file written in place and renamed at its end (a stream too long to
// hold, such as speaker.wav): its bytes on the disk (fsync, or
// FlushFileBuffers on Windows), then the rename over the target, replacing
// it on every system, with the folder synced. False with errno set.
bool syncToDisk(int descriptor);
bool renameOver(const std::string& from, const std::string& to);

// Whether a regular file of that name exists (a FIFO or a device does not count).
bool isRegularFile(const std::string& path);

// Writes the file whole: a temporary file beside it, checked writes, fsync,
// then a rename over it. False, with the reason (a full disk, a folder that
// cannot be written...), when anything failed; the old file is then untouched
// and the temporary file removed.
bool writeFile(const std::string& path, std::string_view bytes, std::string& why);

// A set of files written whole, with one wait for the disk for the whole set
// (a folder of frames, the files of the asset set): each file goes to a
// temporary name beside its target as it comes, every write checked; commit()
// then makes them all durable at once (one syncfs per file system where there
// is one, else each file synced), renames each over its target and syncs each
// folder once. Every target holds its old contents or the new, never a part.
// On a failure, or when the set is destroyed without a commit, every temporary
// file is removed, and so are the targets this set had already created.
class WholeFiles {
 public:
  WholeFiles() = default;
  ~WholeFiles();
  WholeFiles(const WholeFiles&) = delete;
  WholeFiles& operator=(const WholeFiles&) = delete;

  // Writes the bytes under a temporary name beside path; false, with the
  // reason, when that failed (the set is then rolled back whole).
  bool add(const std::string& path, std::string_view bytes, std::string& why);
  // Puts every file added in place; false, with the reason, when anything
  // failed (then rolled back as above). A set commits once, and a set that
  // failed never does.
  bool commit(std::string& why);
  size_t size() const { return files_.size(); }

 private:
  struct File {
    std::string target, temp;
    bool existed = false, placed = false;
  };
  void rollBack();
  std::vector<File> files_;
  bool committed_ = false, failed_ = false;
};

// Reads the text of the last strerror-like failure of the system, for messages.
std::string systemError(int error);

}  // namespace platform::fileio
