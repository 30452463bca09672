// SPDX-License-Identifier: GPL-2.0-or-later
// The readers' file calls and how their failures end: silently in the game, with the run-time error in the intro.
#include "assets/files.h"

#include "assets/assets.h"
#include "platform/pc.h"
#include "platform/program_image.h"

namespace assets {

namespace {
FileFailures Failures = FileFailures::Ignore;
const platform::LoadTimeValues kLoadTimeValues{Failures};

void check(files::Site site) {
  const uint16_t error = platform::dos::lastError();
  if (error != 0 && Failures == FileFailures::RuntimeError) platform::dos::runtimeError(error, site);
}
}  // namespace

void setFileFailures(FileFailures mode) { Failures = mode; }

namespace files {

int open(std::string_view name, Site site) {
  const int handle = platform::dos::openFile(name);
  check(site);
  return handle;
}

uint32_t read(int handle, void* buffer, uint32_t count, Site site) {
  const uint32_t delivered = platform::dos::readFile(handle, buffer, count);
  check(site);
  return delivered;
}

void seek(int handle, uint32_t position, Site site) {
  platform::dos::seekFile(handle, position);
  check(site);
}

uint32_t position(int handle, Site site) {
  const uint32_t at = platform::dos::filePosition(handle);
  check(site);
  return at;
}

uint32_t size(int handle, Site site) {
  const uint32_t bytes = platform::dos::fileSize(handle);
  check(site);
  return bytes;
}

void close(int handle, Site site) {
  platform::dos::closeFile(handle);
  check(site);
}

}  // namespace files
}  // namespace assets
