// SPDX-License-Identifier: GPL-2.0-or-later
// Entry of the intro program: runs the intro sequence on the virtual PC.
#include "hosts/window/window.h"
#include "intro/intro.h"

using intro::introMain;

int main(int argc, char** argv) { return hosts::window::run(argc, argv, "intro", introMain); }
