// SPDX-License-Identifier: GPL-2.0-or-later
// A small file system that is full: a tmpfs of a few pages mounted for one test, for the writers' full-disk faults.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Mounts a tmpfs of sizeKb at a fresh folder. Where mounting is not allowed
// (not root, no CAP_SYS_ADMIN in a container), skipReason says why and the
// test skips with it. fill() writes a filler file until the disk is full, so
// that the next write of any size fails with ENOSPC.
class FullDisk {
 public:
  explicit FullDisk(unsigned sizeKb = 64);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& skipReason() const { return skipReason_; }
  const std::filesystem::path& dir() const { return dir_; }
  // Fills what is left; leaves room for nothing.
  void fill() const;
  // Frees the filler again.
  void unfill() const;

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string skipReason_;
};

}  // namespace testing_support
