// SPDX-License-Identifier: GPL-2.0-or-later
// A small file system that is full: a tmpfs of a few pages mounted for one test, for the writers' full-disk faults.
#include "full_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "headless_run.h"

namespace testing_support {

FullDisk::FullDisk(unsigned sizeKb) {
  dir_ = headless::scratch("full-disk");
  const std::string options = "size=" + std::to_string(sizeKb) + "k,mode=0777";
  if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    skipReason_ = std::string("cannot mount a small tmpfs for a full disk (") + std::strerror(errno) +
                  "; the test needs root or CAP_SYS_ADMIN)";
  }
}

FullDisk::~FullDisk() {
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void FullDisk::fill() const {
  const int f = ::open((dir_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (f < 0) return;
  static const char block[4096] = {};
  while (::write(f, block, sizeof block) > 0) {
  }
  // The last partial page too.
  while (::write(f, block, 1) > 0) {
  }
  ::close(f);
}

void FullDisk::unfill() const {
  std::error_code ec;
  std::filesystem::remove(dir_ / ".filler", ec);
}

}  // namespace testing_support
