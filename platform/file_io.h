// SPDX-License-Identifier: GPL-2.0-or-later
// The one bounded reader of regular files, the lines of a text read whole, and the one whole-file writer, shared by every layer.
//
// Every file the system reads goes through openRegular or readFile: only a
// regular file is opened (a FIFO, a device or a directory is refused at once,
// never waited on), and a whole read stops at the limit of its kind of file.
// Every file written for the player goes through writeFile: a temporary file
// beside the target, every write checked, flushed and synced, then renamed
// over the target, so the target holds the old contents or the new, never a
// part. The limits are listed in the README (Files and their limits).
#pragma once

#include <cerrno>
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

// The lines of a text read whole, one a call to next(), each without its
// line end ("\n", or the "\r\n" of a file written on Windows). The last line
// counts too when no line end closes it; a line end at the very end of the
// text opens no empty line after it, so "a\nb\n" and "a\nb" are both the
// lines "a" and "b", and an empty text has none.
//
//   for (platform::fileio::TextLines lines(text); lines.next();) use(lines.number(), lines.line());
class TextLines {
 public:
  explicit TextLines(std::string_view text) : rest_(text) {}
  // Moves on to the next line; false past the last.
  bool next() {
    if (rest_.empty()) return false;
    const size_t end = rest_.find('\n');
    line_ = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
    ++number_;
    return true;
  }
  // The line next() moved to, and its number, counted from 1.
  std::string_view line() const { return line_; }
  int number() const { return number_; }

 private:
  std::string_view rest_, line_;
  int number_ = 0;
};

// Reads up to count bytes at a position of an opened file without moving
// where other reads of it start (pread); the bytes read, or -1 with errno set.
int64_t readAt(int descriptor, void* to, uint32_t count, uint64_t position);

// A file's bytes on the disk (fsync, or FlushFileBuffers on Windows), and a
// rename over a target, replacing it on every system, with the folder
// synced. False with errno set.
bool syncToDisk(int descriptor);
bool renameOver(const std::string& from, const std::string& to);

// --- Temporary files, and those of writers that are gone -----------------------
//
// Every temporary file lies beside its target and carries the writer's
// process id: "<target>.tmp-<pid>-<n>.borvik2" (a file written whole, a
// growing file), "<target>.part-<pid>-<n>.borvik2" (a file of a set) and
// ".borvik2-set.set-<pid>-<n>.borvik2" (the list of a set being put in
// place, below); a name without that last mark is never taken for one.
// A writer killed by SIGKILL has no chance to remove its own; the first write
// of a process into a folder (any temporary made there) removes those of
// processes that are gone, after finishing the sets they were putting in place.

// This process's id, and whether the process of an id has ended (is not there
// any more; a process of another user, or one that cannot be asked, is taken
// to be there).
long processId();
bool processEnded(long pid);

// A fresh temporary name beside target (kind "tmp" or "part"), with the folder
// tidied as above the first time this process writes there.
std::string temporaryBeside(const std::string& target, const char* kind = "tmp");

// Tidies a folder now, whether or not this process wrote there before: the
// sets that writers that are gone were putting in place are finished, their
// temporary files removed. A reader that must see a set whole calls it first.
void tidyFolder(const std::string& folder);

// The temporary file a live writer is filling for target (a growing file
// under way, such as the trace of a run going on), or "" when there is none:
// for watching the progress of a run from outside.
std::string beingWritten(const std::string& target);

// A file written as a run goes and too long to hold (trace.jsonl,
// speaker.wav): it grows under a temporary name beside its target, and
// finish() flushes it, checks every write, makes it durable and renames it
// over the target. Until then the target keeps its old contents; a failure,
// or a file dropped unfinished, removes the temporary file and leaves the
// old target as it was.
class GrowingFile {
 public:
  GrowingFile() = default;
  ~GrowingFile() { abandon(); }
  GrowingFile(const GrowingFile&) = delete;
  GrowingFile& operator=(const GrowingFile&) = delete;

  // Creates the temporary file; false, with the reason, when it cannot.
  bool open(const std::string& target, std::string& why);
  // The stream (buffered as the caller sets it; null when not open), and a
  // write to it whose failure is kept for finish() to say.
  std::FILE* stream() const { return file_; }
  void write(const void* bytes, size_t count) {
    if (std::fwrite(bytes, 1, count, file_) != count && !error_) error_ = errno ? errno : EIO;
  }
  void put(char c) {
    if (std::fputc(c, file_) == EOF && !error_) error_ = errno ? errno : EIO;
  }
  // Puts the file in place; false, with the reason (a full disk...), when
  // anything written failed or the rename did; then nothing is left of it.
  bool finish(std::string& why);
  // Closes and removes the temporary file; the target stays as it was.
  void abandon();
  bool isOpen() const { return file_ != nullptr; }
  const std::string& temporary() const { return temp_; }

 private:
  std::FILE* file_ = nullptr;
  int error_ = 0;  // the first failed write's
  std::string target_, temp_;
};

// Whether a regular file of that name exists (a FIFO or a device does not count).
bool isRegularFile(const std::string& path);

// Writes the file whole: a temporary file beside it, checked writes, fsync,
// then a rename over it. False, with the reason (a full disk, a folder that
// cannot be written...), when anything failed; the old file is then untouched
// and the temporary file removed.
bool writeFile(const std::string& path, std::string_view bytes, std::string& why);

// Writes the file whole, as writeFile does, under a name no file has yet (a
// screenshot's): the name is taken only at the end and only if it is free, so
// an existing file is never replaced and a writer killed on the way leaves no
// part under it. False with the reason; errno is EEXIST when a file has the
// name, so that the caller can try another.
bool writeNewFile(const std::string& path, std::string_view bytes, std::string& why);

// A set of files written whole, with one wait for the disk for the whole set
// (a folder of frames, the files of the asset set): each file goes to a
// temporary name beside its target as it comes, every write checked. commit()
// then
//  1. refuses a target that is a folder, before anything is in place;
//  2. makes the files durable at once (one syncfs per file system where
//     there is one, else each file synced as it was closed);
//  3. writes the set's list (".borvik2-set.set-<pid>-<n>.borvik2": each temporary
//     name and its target) into each folder of the set and makes it durable:
//     from here on the set is put in place whatever happens;
//  4. renames each file over its target, then syncs each folder once;
//  5. removes the lists.
// Every target always holds its old contents or the new, never a part. A
// kill before step 3 leaves the old set (and temporary files, removed by the
// next writer there); a kill in step 4 leaves the files renamed so far new
// and the others old, with the list beside them: a reader sees a list there
// while a set is not whole, and the next writer into the folder (or
// tidyFolder) finishes the renames from it. So a set in one folder is all old
// or, once finished, all new. A set over several folders is so folder by
// folder; a kill in step 3, once some folders' lists are written and not
// yet the others', can leave the first new and the others old.
// On a failure, or when the set is destroyed without a commit, every temporary
// file is removed, and so are the targets this set had already created; a
// rename that fails in step 4 (an error of the disk: a folder in a target's
// place is refused in step 1) leaves the targets it had already replaced new.
class WholeFiles {
 public:
  WholeFiles() = default;
  ~WholeFiles();
  WholeFiles(const WholeFiles&) = delete;
  WholeFiles& operator=(const WholeFiles&) = delete;

  // The steps of a commit, for tests that stop a commit at each (a kill).
  enum class Step { kSynced, kListed, kPlaced, kFoldersSynced };
  using StepHook = void (*)(Step step, size_t placed);
  void onEachStep(StepHook hook) { hook_ = hook; }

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
  void step(Step s, size_t placed) const {
    if (hook_) hook_(s, placed);
  }
  std::vector<File> files_;
  bool committed_ = false, failed_ = false;
  StepHook hook_ = nullptr;
};

// Reads the text of the last strerror-like failure of the system, for messages.
std::string systemError(int error);

}  // namespace platform::fileio
