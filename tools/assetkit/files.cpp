// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-file reading, all-or-nothing writing and the one-line failure report of the asset kit.
#include "tools/assetkit/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace assetkit {

void fail(const std::string& file, const std::string& what) { throw Failure(file + ": " + what); }

int runReportingFailure(const char* program, const std::function<int()>& body) {
  try {
    return body();
  } catch (const Failure& f) {
    std::fprintf(stderr, "%s: %s\n", program, f.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 2;
  } catch (...) {
    std::fprintf(stderr, "%s: stopped by an unknown fault\n", program);
    return 2;
  }
}

Bytes readFile(const std::string& path, uint64_t limitBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(path, std::string("cannot open: ") + std::strerror(errno));
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    fail(path, S_ISDIR(status.st_mode) ? "a folder, not a file" : "not a regular file (a device, FIFO or socket)");
  }
  if (uint64_t(status.st_size) > limitBytes) {
    ::close(fd);
    fail(path, std::to_string(status.st_size) + " bytes, more than the " + std::to_string(limitBytes) +
                   " the kit reads of a file");
  }
  // What the file holds now, up to the limit, however its size changes while it is read.
  Bytes bytes(size_t(status.st_size));
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() >= limitBytes) break;
      bytes.resize(std::min<size_t>(limitBytes, bytes.size() + (1 << 16)));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      fail(path, std::string("read error: ") + std::strerror(error));
    }
    if (n == 0) break;
    got += size_t(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

void writeFileAtomically(const std::string& path, const Bytes& bytes) {
  const std::string temp = path + ".part";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(path, std::string("cannot create: ") + std::strerror(errno));
  int error = 0;
  for (size_t done = 0; done < bytes.size() && !error;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += size_t(n);
    else if (n < 0 && errno != EINTR)
      error = errno;
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (error) {
    std::remove(temp.c_str());
    fail(path, std::string("write error: ") + std::strerror(error));
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = errno;
    std::remove(temp.c_str());
    fail(path, std::string("cannot rename into place: ") + std::strerror(error));
  }
}

}  // namespace assetkit
