// Test helper: closes the window titled "Borvik 2" on the X display, as a window manager's close button does.
//
// Waits up to five seconds for the window to appear, then sends it the
// WM_DELETE_WINDOW message. Exit code 0 when sent, 1 when no such window came.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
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
      if (std::strcmp(name, kTitle) == 0) found = children[i];
      XFree(name);
    }
    if (!found) found = findWindow(display, children[i]);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  Window window = 0;
  for (int tries = 0; tries < 250 && !window; ++tries) {
    window = findWindow(display, DefaultRootWindow(display));
    if (!window) usleep(20000);
  }
  if (!window) {
    std::fprintf(stderr, "no window titled %s\n", kTitle);
    return 1;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XCloseDisplay(display);
  return 0;
}
