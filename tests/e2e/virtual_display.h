// SPDX-License-Identifier: GPL-2.0-or-later
// The end-to-end tests' virtual X display: a shell prefix that runs a command on an Xvfb of its own.
#pragma once

namespace e2e {

// Runs the rest of the command line on a virtual X display of its own, in
// the current folder. Xvfb picks a free display number itself (-displayfd),
// so parallel tests never race for one, and the display ends with the
// command. What Xvfb says goes to xvfb.txt, its number to display.txt.
//
// -noreset: by default an X server resets whenever its last client leaves,
// and a reset closes every connection it has, including one still being set
// up. A test that watches the display (xprop asking again and again for the
// window) is often the only client before the program's window opens, so a
// program connecting just as one of those looks ended was dropped: its window
// library then found no display ("x11 not available"). Measured with a
// watcher connecting in a loop: 2 in 1800 other connections refused without
// -noreset, none with it.
inline constexpr const char* kOnVirtualDisplay =
    "sh -c 'Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>display.txt 2>xvfb.txt & x=$!; "
    "for i in $(seq 1500); do [ -s display.txt ] && break; sleep 0.02; done; "
    "DISPLAY=:$(cat display.txt) \"$@\"; rc=$?; kill $x; wait $x; exit $rc' sh ";

}  // namespace e2e
