// SPDX-License-Identifier: GPL-2.0-or-later
// File operations of the readers, which end the program on failure when the program asks for it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc.h"

namespace assets::files {

// Each call is the DOS file call of the same name. When the program watches
// its files (FileFailures::RuntimeError), a failing call ends the program
// with the run-time error report of the DOS error; otherwise it returns as
// DOS left it (open: -1).
using Site = platform::SourceSite;
int open(std::string_view name, Site site = Site::current());
uint32_t read(int handle, void* buffer, uint32_t count, Site site = Site::current());
void seek(int handle, uint32_t position, Site site = Site::current());
uint32_t position(int handle, Site site = Site::current());
uint32_t size(int handle, Site site = Site::current());
void close(int handle, Site site = Site::current());

}  // namespace assets::files
