// SPDX-License-Identifier: GPL-2.0-or-later
// Test helper: acts on the window titled "Borvik 2" (and maybe more) on the X display as a user and a window manager would.
//
// Usage: sdl_xclient <action>...   with actions, done in order:
//   key <keysym>   sends a press and a release of the key (e.g. F12)
//   press <keysym>, release <keysym>   sends one of the two (Control_L held over Pause)
//   sleep <ms>     waits; when the window goes meanwhile, marks "gone" and ends
//   unfocus        takes the keyboard's focus from the window, once it has it (the
//                  window takes it as it is shown, which a busy machine may delay
//                  past the window's being found); focus gives it back
//   close          sends WM_DELETE_WINDOW, as a window manager's close button does,
//                  until the window is gone
//   marks <file>   from here on, writes a line "<action> <ms>" to the file after
//                  each action: the wall time since the window was found
//   gone           waits (up to a minute) until the window is gone
//   title, size    prints a line "title <the window's title>" or "size <width>x<height>"
// Waits up to thirty seconds for the window to be shown. Exit code 0 when every
// action was sent, 1 when no such window came or an action is unknown.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kTitle = "Borvik 2";

Window findWindow(Display* display, Window parent) {
  Window root = 0, parentOut = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      XWindowAttributes attributes;
      if (std::strncmp(name, kTitle, std::strlen(kTitle)) == 0 &&
          XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
    if (!found) found = findWindow(display, children[i]);
  }
  if (children) XFree(children);
  return found;
}

// Whether the keyboard's focus is on the window or inside it.
bool hasFocus(Display* display, Window window) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  while (focus != 0 && focus != PointerRoot && focus != window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return focus == window;
}

// Milliseconds of the steady clock, each at least 2 after the one before (X
// times are 32-bit and never 0, CurrentTime). SDL takes a press that comes
// less than 2 ms after a release of the same key for the keyboard's repeat,
// so a release and the next press must lie 2 apart even when sent within one
// millisecond ("key F8 key F8").
Time eventTime() {
  constexpr Time kRepeatWindowMs = 2;
  static Time last = 0;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  Time t = Time(uint32_t(now.count()));
  if (last != 0 && t - last < kRepeatWindowMs) t = last + kRepeatWindowMs;
  if (t == CurrentTime) t = 1;
  return last = t;
}

void sendKey(Display* display, Window window, KeySym keysym, bool press, bool release) {
  XEvent event{};
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.same_screen = True;
  event.xkey.keycode = XKeysymToKeycode(display, keysym);
  // Each event with a time of its own, as a keyboard's have: SDL takes a
  // release and a press of the same key at one time for the keyboard's own
  // repeat, so two presses sent apart but read together by a program slowed
  // by a busy machine would otherwise count as one.
  event.xkey.time = eventTime();
  event.xkey.type = KeyPress;
  if (press) XSendEvent(display, window, True, KeyPressMask, &event);
  event.xkey.time = eventTime();
  event.xkey.type = KeyRelease;
  if (release) XSendEvent(display, window, True, KeyReleaseMask, &event);
  XFlush(display);
}

void sendCloseOnce(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
}

// Asks the window to close, again every 100 ms (as an impatient user clicks)
// until it is gone: a request that comes while the program is still setting
// its window up may go unheard.
void sendClose(Display* display, Window window) {
  for (int tries = 0; tries < 50 && findWindow(display, DefaultRootWindow(display)) == window; ++tries) {
    sendCloseOnce(display, window);
    XFlush(display);
    usleep(100000);
  }
}

// The window may go away between two requests; its errors are expected.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  XSetErrorHandler(ignoreErrors);
  Window window = 0;
  for (int tries = 0; tries < 1500 && !window; ++tries) {
    window = findWindow(display, DefaultRootWindow(display));
    if (!window) usleep(20000);
  }
  if (!window) {
    std::fprintf(stderr, "no window titled %s\n", kTitle);
    return 1;
  }
  const auto found = std::chrono::steady_clock::now();
  FILE* marks = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* action = argv[i];
    const bool key = !std::strcmp(argv[i], "key"), press = !std::strcmp(argv[i], "press");
    if ((key || press || !std::strcmp(argv[i], "release")) && i + 1 < argc) {
      sendKey(display, window, XStringToKeysym(argv[++i]), key || press, !press);
    } else if (!std::strcmp(argv[i], "sleep") && i + 1 < argc) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[++i]));
      while (std::chrono::steady_clock::now() < until && findWindow(display, DefaultRootWindow(display)) == window)
        usleep(10000);
      if (findWindow(display, DefaultRootWindow(display)) != window) action = "gone", i = argc;
    } else if (!std::strcmp(argv[i], "title")) {
      char* name = nullptr;
      if (XFetchName(display, window, &name) && name) {
        std::printf("title %s\n", name);
        XFree(name);
      }
      std::fflush(stdout);
    } else if (!std::strcmp(argv[i], "size")) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, window, &attributes))
        std::printf("size %dx%d\n", attributes.width, attributes.height);
      std::fflush(stdout);
    } else if (!std::strcmp(argv[i], "unfocus")) {
      // Taken away before the window took it, the focus would only come to it after.
      for (int tries = 0; tries < 1000 && !hasFocus(display, window); ++tries) usleep(10000);
      XSetInputFocus(display, None, RevertToNone, CurrentTime);
      XFlush(display);
    } else if (!std::strcmp(argv[i], "focus")) {
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
      XFlush(display);
    } else if (!std::strcmp(argv[i], "close")) {
      sendClose(display, window);
    } else if (!std::strcmp(argv[i], "gone")) {
      for (int tries = 0; tries < 3000 && findWindow(display, DefaultRootWindow(display)) == window; ++tries)
        usleep(20000);
    } else if (!std::strcmp(argv[i], "marks") && i + 1 < argc) {
      if (marks) std::fclose(marks);
      marks = std::fopen(argv[++i], "w");
      continue;
    } else {
      std::fprintf(stderr, "unknown action %s\n", argv[i]);
      return 1;
    }
    if (marks) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - found);
      std::fprintf(marks, "%s %lld\n", action, static_cast<long long>(ms.count()));
      std::fflush(marks);
    }
  }
  if (marks) std::fclose(marks);
  XCloseDisplay(display);
  return 0;
}
