// SPDX-License-Identifier: GPL-2.0-or-later
// Palette and true-colour PNG files through libpng.
#include "tools/assetkit/png_io.h"

#include <libdeflate.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "hosts/headless/png_write.h"

namespace assetkit::png {
namespace {

struct ReadSource {
  const Bytes* bytes;
  size_t position;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
  if (source->position + count > source->bytes->size()) png_error(png, "file ends early");
  std::memcpy(out, source->bytes->data() + source->position, count);
  source->position += count;
}

// libpng reports through longjmp; the message is kept for the one-line failure.
char lastMessage[200];
void keepError(png_structp png, png_const_charp message) {
  std::snprintf(lastMessage, sizeof lastMessage, "%s", message);
  png_longjmp(png, 1);
}
void dropWarning(png_structp, png_const_charp) {}

// The largest picture the kit reads, in either direction.
constexpr png_uint_32 kLargestSide = 4096;

// One PNG file's bytes through libpng: the signature, the header (a palette
// PNG's colour type when palette is set, the picture's size), then readRows
// sets its transforms and reads the pixels. libpng's errors come back here
// and fail naming the file.
template <class ReadRows>
void readPng(const std::string& path, const Bytes& bytes, bool palette, ReadRows&& readRows) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) fail(path, "not a PNG file");
  ReadSource source{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, keepError, dropWarning);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fail(path, std::string("bad PNG: ") + lastMessage);
  }
  png_set_read_fn(png, &source, readFromMemory);
  png_read_info(png, info);
  const char* refused = nullptr;
  if (palette && png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE)
    refused = "not a palette PNG (colour type must be indexed)";
  else if (png_get_image_width(png, info) > kLargestSide || png_get_image_height(png, info) > kLargestSide)
    refused = "picture larger than 4096 x 4096";
  if (refused) {
    png_destroy_read_struct(&png, &info, nullptr);
    fail(path, refused);
  }
  readRows(png, info);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

PalettePng paletteOf(const std::string& path, const Bytes& bytes) {
  PalettePng result;
  readPng(path, bytes, true, [&](png_structp png, png_infop info) {
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    png_set_packing(png);  // 1, 2 and 4-bit indices become one byte each
    png_read_update_info(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    result.paletteEntries = count;
    for (int i = 0; i < count && i < 256; ++i) {
      result.palette[i * 3] = colours[i].red;
      result.palette[i * 3 + 1] = colours[i].green;
      result.palette[i * 3 + 2] = colours[i].blue;
    }
    result.image = blankImage(int(width), int(height));
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = result.image.pixels.data() + size_t(y) * width;
    png_read_image(png, rows.data());
  });
  return result;
}

}  // namespace

PalettePng readPalette(const std::string& path) { return paletteOf(path, readFile(path)); }

AnyPng readAny(const std::string& path) {
  const Bytes bytes = readFile(path);
  AnyPng result;
  readPng(path, bytes, false, [&](png_structp png, png_infop info) {
    result.width = int(png_get_image_width(png, info));
    result.height = int(png_get_image_height(png, info));
    result.isPalette = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    // Every form to 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    result.rgba.assign(size_t(result.width) * size_t(result.height) * 4, 0);
    std::vector<png_bytep> rows(size_t(result.height));
    for (int y = 0; y < result.height; ++y) rows[size_t(y)] = result.rgba.data() + size_t(y) * size_t(result.width) * 4;
    png_read_image(png, rows.data());
  });
  if (result.isPalette) result.indexed = paletteOf(path, bytes);
  return result;
}

namespace {

// The kit's palette PNGs are deflated by libdeflate at its default level, 6:
// in about half the time of libpng's zlib at its default (which the headless
// outputs keep), for files 0 to 3 % larger (the animation, picture and sprite
// files of the asset set).
constexpr int kDeflateLevel = 6;

// The compressors made so far, each used by one call at a time and kept for
// the next: not thread_local, whose destructors at a thread's end fault in
// MinGW's emulated thread storage (the encoder's thread under Windows). The
// pool holds as many as calls ever ran at once, and frees them at exit.
class CompressorPool {
 public:
  ~CompressorPool() {
    for (libdeflate_compressor* c : idle_) libdeflate_free_compressor(c);
  }
  libdeflate_compressor* take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        libdeflate_compressor* c = idle_.back();
        idle_.pop_back();
        return c;
      }
    }
    return libdeflate_alloc_compressor(kDeflateLevel);
  }
  void give(libdeflate_compressor* c) {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(c);
  }

 private:
  std::mutex mutex_;
  std::vector<libdeflate_compressor*> idle_;
};

std::vector<uint8_t> deflateByLibdeflate(const uint8_t* data, size_t size) {
  static CompressorPool pool;
  libdeflate_compressor* const compressor = pool.take();
  if (!compressor) return {};
  struct GiveBack {
    CompressorPool& pool;
    libdeflate_compressor* c;
    ~GiveBack() { pool.give(c); }
  } giveBack{pool, compressor};
  // The bound is for data that does not compress; what it does compress to is copied out.
  const size_t bound = libdeflate_zlib_compress_bound(compressor, size);
  const std::unique_ptr<uint8_t[]> out(new uint8_t[bound]);
  const size_t deflated = libdeflate_zlib_compress(compressor, data, size, out.get(), bound);
  return std::vector<uint8_t>(out.get(), out.get() + deflated);
}

Bytes encodeOrFail(const pngwrite::Picture& picture) {
  std::string error;
  Bytes bytes = pngwrite::encode(picture, &error);
  if (bytes.empty()) fail("(png)", error);
  return bytes;
}

}  // namespace

Bytes encodePalette(const IndexedImage& image, const Rgb8& palette, bool zeroTransparent) {
  pngwrite::Picture picture = pngwrite::palettePicture(image.width, image.height, image.pixels.data(), palette.data());
  picture.zeroTransparent = zeroTransparent;
  picture.deflater = deflateByLibdeflate;
  return encodeOrFail(picture);
}

namespace {
// Pictures that wait for the encoder at most: a few 64,000-byte pictures
// keep both threads busy without holding a whole animation.
constexpr size_t kMostWaiting = 8;
}  // namespace

EncodeAhead::EncodeAhead(Take take) : take_(std::move(take)), encoder_([this] { encodeAll(); }) {}

EncodeAhead::~EncodeAhead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  added_.notify_one();
  encoder_.join();
}

void EncodeAhead::encodeAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    added_.wait(lock, [&] { return stop_ || started_ < jobs_.size(); });
    if (stop_) return;
    // The deque keeps this job where it is while others are added, and the
    // caller takes it off only once it is done.
    Job& job = jobs_[started_++];
    lock.unlock();
    try {
      job.png = encodePalette(job.image, job.palette);
    } catch (...) {
      job.error = std::current_exception();
    }
    lock.lock();
    job.done = true;
    encoded_.notify_one();
  }
}

void EncodeAhead::handOn(size_t mostWaiting) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      encoded_.wait(lock, [&] { return jobs_.size() <= mostWaiting || jobs_.front().done; });
      if (jobs_.empty() || !jobs_.front().done) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      --started_;
    }
    if (job.error) std::rethrow_exception(job.error);
    take_(job.png);
  }
}

void EncodeAhead::add(const IndexedImage& image, const Rgb8& palette) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(Job{image, palette, {}, nullptr, false});
  }
  added_.notify_one();
  handOn(kMostWaiting);
}

void EncodeAhead::finish() { handOn(0); }

Bytes encodeRgb(int width, int height, const std::vector<uint8_t>& rgb) {
  return encodeOrFail(pngwrite::rgbPicture(width, height, rgb.data()));
}

}  // namespace assetkit::png
