// SPDX-License-Identifier: GPL-2.0-or-later
// Palette and true-colour PNG files through libpng.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tools/assetkit/files.h"
#include "tools/assetkit/image.h"

namespace assetkit::png {

struct PalettePng {
  IndexedImage image;
  Rgb8 palette{};  // entries past the file's PLTE are black
  int paletteEntries = 0;
};

// Reads a palette PNG of any bit depth (pixels widened to one byte each);
// anything else is a failure naming the file.
PalettePng readPalette(const std::string& path);

// A PNG of any colour type: a palette PNG's indices and palette, and for
// every PNG its pixels as red, green, blue and alpha (grey widened to RGB,
// 16-bit values cut to 8, a palette's tRNS as alpha).
struct AnyPng {
  bool isPalette = false;
  PalettePng indexed;  // a palette PNG's own
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4
};
AnyPng readAny(const std::string& path);

// An 8-bit palette PNG of all 256 entries; with zeroTransparent, entry 0 is
// marked fully transparent (tRNS). Its rows are unfiltered (as libpng leaves a
// palette picture's) and deflated by libdeflate, at about half zlib's time.
Bytes encodePalette(const IndexedImage& image, const Rgb8& palette, bool zeroTransparent = false);

// Palette PNGs encoded on a thread of their own while the caller goes on with
// the next picture (decoding it, writing out the last file): each file, the
// same bytes encodePalette makes, is handed to `take` on the caller's thread
// in the order the pictures were added. A few pictures wait at most; add
// waits for the oldest when more would. A failure to encode is thrown by add
// or finish on the caller's thread, and so is what `take` throws; the
// pictures not yet taken are then dropped.
class EncodeAhead {
 public:
  using Take = std::function<void(const Bytes& png)>;
  explicit EncodeAhead(Take take);
  ~EncodeAhead();
  EncodeAhead(const EncodeAhead&) = delete;
  EncodeAhead& operator=(const EncodeAhead&) = delete;

  void add(const IndexedImage& image, const Rgb8& palette);
  // Waits for every picture added and hands each on.
  void finish();

 private:
  struct Job {
    IndexedImage image;
    Rgb8 palette;
    Bytes png;
    std::exception_ptr error;
    bool done = false;
  };
  void encodeAll();
  void handOn(size_t mostWaiting);

  Take take_;
  std::mutex mutex_;
  std::condition_variable added_, encoded_;
  std::deque<Job> jobs_;  // oldest first; the encoder works on them in order
  size_t started_ = 0;    // of jobs_, those the encoder has taken up
  bool stop_ = false;
  std::thread encoder_;
};

// An 8-bit RGB PNG; rgb holds width x height x 3 bytes. libpng chooses each
// row's filter and deflates by zlib, as for the headless outputs.
Bytes encodeRgb(int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace assetkit::png
