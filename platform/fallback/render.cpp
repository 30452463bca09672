// Stand-in for the display renderer in a tree without it: a black picture of the display's size.
#include "platform/host.h"

namespace platform::render {

__attribute__((weak)) void displayRgba(std::vector<uint32_t>& pixels, int& width, int& height) {
  const bool graphics = host::videoMode() == kModeVga320x200;
  width = graphics ? kScreenWidth : kTextColumns * 8;
  height = graphics ? kScreenHeight : kTextRows * 16;
  pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
}

}  // namespace platform::render
