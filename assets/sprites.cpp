// Sprite sets: loading the frames of a sprite file, releasing them, and drawing a frame clipped and transparent.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "assets/assets.h"
#include "assets/files.h"
#include "platform/byte_order.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "screen/target.h"
#include "platform/program_image.h"

namespace assets {

namespace {

// Names are cut to this many characters, for the file and the messages.
constexpr uint8_t kSpriteNameChars = 79;
constexpr uint32_t kFrameHeadBytes = 4;  // width and height

// The frames that loadSpriteSet handed out, with the length of each block, so
// that drawing never reads past a frame whose width and height claim more
// pixels than its block holds. Room for many more frames than the programs
// keep at once (four sets of at most 16); when full, the oldest entry goes.
struct LoadedFrame {
  const SpriteFrame* frame;
  uint16_t length;
};
constexpr int kLoadedFrameEntries = 256;
LoadedFrame LoadedFrames[kLoadedFrameEntries];
int LoadedFrameCount = 0;
const platform::LoadTimeValues kLoadTimeValues{LoadedFrames, LoadedFrameCount};

void forgetEntry(int index) {
  std::memmove(&LoadedFrames[index], &LoadedFrames[index + 1],
               sizeof(LoadedFrame) * size_t(LoadedFrameCount - index - 1));
  --LoadedFrameCount;
}

int findEntry(const SpriteFrame* frame) {
  for (int i = 0; i < LoadedFrameCount; ++i)
    if (LoadedFrames[i].frame == frame) return i;
  return -1;
}

// An empty frame's block may share its address with the next frame's block;
// the frame registered last at an address is the one found there.
void rememberFrame(const SpriteFrame* frame, uint16_t length) {
  if (const int old = findEntry(frame); old >= 0) forgetEntry(old);
  if (LoadedFrameCount == kLoadedFrameEntries) forgetEntry(0);
  LoadedFrames[LoadedFrameCount++] = {frame, length};
}

void forgetFrame(const SpriteFrame* frame, uint16_t length) {
  const int index = findEntry(frame);
  if (index >= 0 && LoadedFrames[index].length == length) forgetEntry(index);
}

// Rows of the frame that its block holds in full: its height, or fewer for a
// block shorter than 4 + width x height bytes; 0 for a frame not loaded.
int32_t drawableRows(const SpriteFrame* frame) {
  const int index = findEntry(frame);
  if (index < 0 || LoadedFrames[index].length < kFrameHeadBytes || frame->width == 0) return 0;
  const uint32_t rowsHeld = (LoadedFrames[index].length - kFrameHeadBytes) / frame->width;
  return int32_t(std::min<uint32_t>(frame->height, rowsHeld));
}

[[noreturn]] void stopWithName(const char* message, const CountedString& name) {
  screen::fatalStop(CountedString(std::string(message) + std::string(name.view())));
}

}  // namespace

void loadSpriteSet(SpriteSet& set, const CountedString& name) {
  const CountedString cut(name.view().substr(0, kSpriteNameChars));
  const int handle = files::open(cut.view());
  if (handle < 0) stopWithName("File not found ", cut);
  uint8_t n = 0;
  for (;;) {
    uint8_t lengthBytes[2];
    if (files::read(handle, lengthBytes, 2) != 2) break;
    const uint16_t length = byteorder::le16(lengthBytes);
    if (n == kMaxSpriteFrames) stopWithName("Too many frames in ", cut);
    ++n;
    set.sizes[n] = length;
    uint8_t* block = nullptr;
    screen::guardedAlloc(block, length);
    set.frames[n] = reinterpret_cast<SpriteFrame*>(block);
    if (files::read(handle, block, length) < length) stopWithName("Reading error in ", cut);
    rememberFrame(set.frames[n], length);
  }
  set.count = n;
  files::close(handle);
}

void freeSpriteSet(SpriteSet& set) {
  for (int i = 1; i <= set.count; ++i) {
    forgetFrame(set.frames[i], set.sizes[i]);
    platform::dos::heapFree(set.frames[i], set.sizes[i]);
  }
}

// All clipping is done once, before drawing; rows are then copied with only
// the test for the transparent value 0.
void drawSprite(const SpriteFrame* frame, int16_t x, int16_t y) {
  const int32_t targetWidth = screen::DrawTarget.width;
  const int32_t targetHeight = screen::DrawTarget.height;
  const int32_t h = drawableRows(frame);
  if (h == 0) return;
  const int32_t w = frame->width;
  if (x >= targetWidth || y >= targetHeight || x + w <= 0 || y + h <= 0) return;
  const int32_t skipLeft = x <= 0 ? -x : 0;
  const int32_t skipRight = x + w >= targetWidth ? x + w - targetWidth : 0;
  const int32_t skipTop = y <= 0 ? -y : 0;
  const int32_t skipBottom = y + h >= targetHeight ? y + h - targetHeight : 0;
  const int32_t visibleWidth = w - skipLeft - skipRight;
  const int32_t visibleHeight = h - skipTop - skipBottom;
  const uint8_t* source = frame->pixels() + size_t(skipTop) * size_t(w) + size_t(skipLeft);
  uint8_t* destination = screen::targetPixels() +
                         size_t(std::max<int32_t>(y, 0)) * size_t(targetWidth) +
                         size_t(std::max<int32_t>(x, 0));
  for (int32_t row = 0; row < visibleHeight; ++row) {
    // Eight pixels at a time: in each byte the frame's value replaces the
    // target's unless it is 0 (the high bit of a byte of nonZero says which).
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    int32_t column = 0;
    for (; column + 8 <= visibleWidth; column += 8) {
      uint64_t from, to;
      std::memcpy(&from, source + column, 8);
      std::memcpy(&to, destination + column, 8);
      const uint64_t nonZero = (((from & kLow7) + kLow7) | from) & ~kLow7;
      const uint64_t take = (nonZero >> 7) * 0xFF;
      to = (from & take) | (to & ~take);
      std::memcpy(destination + column, &to, 8);
    }
    for (; column < visibleWidth; ++column)
      if (const uint8_t value = source[column]; value != 0) destination[column] = value;
    source += w;
    destination += targetWidth;
  }
}

}  // namespace assets
