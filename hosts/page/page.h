// SPDX-License-Identifier: GPL-2.0-or-later
// The page host of the web build: a canvas, Web Audio and the page's keys, in step with the wall clock.
#pragma once

#include "platform/host.h"

namespace hosts::page {

const platform::host::Host& host();
// The page's run without a wall clock (BORVIK_HOST=headless): no files, the trace to the page.
const platform::host::Host& headlessHost();

// Runs a program on the page (or headless when BORVIK_HOST says so).
int run(int argc, char** argv, const char* programName, void (*programMain)());

// Sends the trace's lines to the page, when it set Module.borvikTrace before the program started.
void traceToPage();

}  // namespace hosts::page
