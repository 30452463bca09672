// SPDX-License-Identifier: GPL-2.0-or-later
// The headless host: virtual time as fast as it goes, and the run's outputs (trace, screenshots, final screen, sound) in BORVIK_OUT.
#pragma once

#include "platform/host.h"

namespace hosts::headless {

const platform::host::Host& host();

// Runs a program on the headless host whatever BORVIK_HOST says: the entry of
// the tools, fuzzers, benchmarks and tests that run programs in-process.
int run(int argc, char** argv, const char* programName, void (*programMain)());

}  // namespace hosts::headless
