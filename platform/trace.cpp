// SPDX-License-Identifier: GPL-2.0-or-later
// The trace: the machine's events and the frame events, handed to the sink the host set (through the session, which makes their lines), on the program's thread or one of the trace's own.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/internal.h"

namespace platform::trace {

namespace {

using Sink = void (*)(const Event& event);
Sink gSink = nullptr;

// The frame events traced: the last picture one was traced for, and how many.
struct FrameCount {
  uint64_t lastHash = 0;
  bool traced = false;
  uint32_t frames = 0;
};
FrameCount gCount;  // when the sink is called on the program's thread

// The frame event of a picture of this hash, when it differs from the last one traced.
void frameEvent(Sink sink, FrameCount& count, uint64_t clock, uint64_t hash) {
  if (count.traced && hash == count.lastHash) return;
  count.traced = true;
  count.lastHash = hash;
  sink(Event{clock, Frame{++count.frames, hash}});
}

// Bytes that grow without being cleared first.
class Bytes {
 public:
  size_t size() const { return size_; }
  const uint8_t* data() const { return bytes_.get(); }
  bool fits(size_t n) const { return size_ + n <= capacity_; }
  uint8_t* extend(size_t n) {
    if (size_ + n > capacity_) grow(size_ + n);
    uint8_t* at = bytes_.get() + size_;
    size_ += n;
    return at;
  }
  void clear() { size_ = 0; }
  void reserve(size_t n) {
    if (n > capacity_) grow(n);
  }

 private:
  void grow(size_t atLeast) {
    const size_t capacity = std::max({atLeast, capacity_ * 2, size_t(64 * 1024)});
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);  // not cleared
    if (size_) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0, capacity_ = 0;
};

// The text an event names (a start's program and arguments, a file's name, a
// write's text), piece by piece: what a batch copies of an event, as each
// piece's length and then its bytes, since the event's own text is gone by
// the time the trace's thread gives it to the sink.
template <class Each>
void forEachText(const Event& e, Each&& each) {
  if (const Start* start = std::get_if<Start>(&e.what)) {
    each(start->program);
    for (std::string_view arg : start->args) each(arg);
  } else if (const Open* open = std::get_if<Open>(&e.what)) {
    each(open->name);
  } else if (const Text* text = std::get_if<Text>(&e.what)) {
    each(text->utf8);
  }
}
size_t textBytes(const Event& e) {
  size_t bytes = 0;
  forEachText(e, [&bytes](std::string_view piece) { bytes += sizeof(size_t) + piece.size(); });
  return bytes;
}
void copyText(const Event& e, uint8_t* to) {
  forEachText(e, [&to](std::string_view piece) {
    const size_t n = piece.size();
    std::memcpy(to, &n, sizeof n);
    if (n) std::memcpy(to + sizeof n, piece.data(), n);
    to += sizeof n + n;
  });
}
// The event again, its text where copyText put it (a start's arguments in args).
Event withTextAt(Event e, const uint8_t* from, std::vector<std::string_view>& args) {
  const auto next = [&from] {
    size_t n;
    std::memcpy(&n, from, sizeof n);
    const std::string_view piece(reinterpret_cast<const char*>(from + sizeof n), n);
    from += sizeof n + n;
    return piece;
  };
  if (Start* start = std::get_if<Start>(&e.what)) {
    start->program = next();
    args.resize(start->args.size());
    for (std::string_view& arg : args) arg = next();
    start->args = args;
  } else if (Open* open = std::get_if<Open>(&e.what)) {
    open->name = next();
  } else if (Text* text = std::get_if<Text>(&e.what)) {
    text->utf8 = next();
  }
  return e;
}

// The trace's own thread. The program's thread fills a batch of records (an
// event with a copy of its text, a picture's changed bytes, a host's job, a
// restart of the frame count) and hands it over when it is full; the thread
// hashes the pictures, gives the events to the sink and runs the jobs in the
// records' order, so that the sink sees what it would have seen on the
// program's thread. A few batches are in flight at most: a program that runs
// ahead waits for one to come back.
class Writer {
 public:
  explicit Writer(Sink sink) : sink_(sink), current_(std::make_unique<Batch>()), thread_([this] { run(); }) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Every record so far is given to the sink when it returns.
  ~Writer() {
    handOver();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void event(const Event& e) {
    Batch& b = *current_;
    const size_t bytes = textBytes(e);
    makeRoom(bytes);
    b.records.push_back({Kind::Event, {}, e, b.data.size(), bytes, nullptr});
    if (bytes) copyText(e, b.data.extend(bytes));
    handOverWhenFull();
  }
  void frameIfChanged(uint64_t clock) {
    Batch& b = *current_;
    size_t bytes = 0;
    const uint8_t* memory = video::shownMemory(bytes);
    video::DisplayChange change;
    // The changed bytes straight into the batch, where the next picture is compared with them.
    if (!video::displayChange(memory, bytes, change, [&b](size_t n) { return b.data.extend(n); })) return;
    const size_t at = b.data.size() - change.tailBytes;
    change.tail = nullptr;  // where they are once the batch is written
    b.records.push_back({Kind::Frame, change, Event{clock, {}}, at, change.tailBytes, nullptr});
    handOverWhenFull();
  }
  void job(void (*job)(const uint8_t*, size_t), const void* data, size_t bytes) {
    Batch& b = *current_;
    makeRoom(bytes);
    b.records.push_back({Kind::Job, {}, {}, b.data.size(), bytes, job});
    if (bytes) std::memcpy(b.data.extend(bytes), data, bytes);
    handOverWhenFull();
  }
  void restartFrameCount() { current_->records.push_back({Kind::Restart, {}, {}, 0, 0, nullptr}); }

 private:
  enum class Kind : uint8_t { Event, Frame, Job, Restart };
  struct Record {
    Kind kind;
    video::DisplayChange change;  // a frame's
    Event event;                  // an event's (its text in the batch's data), a frame's clock
    size_t at, bytes;             // the event's text, changed bytes or job's bytes in the batch's data
    void (*job)(const uint8_t*, size_t);
  };
  static constexpr size_t kBatchBytes = 512 * 1024;
  static constexpr size_t kBatchRecords = 4096;
  // Room for a full batch and the record that fills it (a whole picture at
  // most, as a rule), so that a batch is one allocation, touched once: grown
  // by doubling, each batch's bytes were copied and faulted in anew four times.
  static constexpr size_t kBatchRoomBytes = kBatchBytes + kScreenBytes + kDacBytes;
  struct Batch {
    Batch() {
      records.reserve(kBatchRecords);
      data.reserve(kBatchRoomBytes);
    }
    std::vector<Record> records;
    Bytes data;
  };
  static constexpr size_t kBatchesInFlight = 4;

  // The last picture's bytes move when the batch grows, or leave with it: the display's memo takes them first.
  void makeRoom(size_t bytes) {
    if (!current_->data.fits(bytes)) video::keepChangeBytes();
  }

  void handOverWhenFull() {
    if (current_->data.size() >= kBatchBytes || current_->records.size() >= kBatchRecords) handOver();
  }

  // The current batch to the thread; the next one to fill from those it gave back.
  void handOver() {
    video::keepChangeBytes();
    std::unique_lock<std::mutex> lock(mutex_);
    full_.push_back(std::move(current_));
    if (threadWaits_) wake_.notify_all();
    if (free_.empty() && made_ < kBatchesInFlight) {
      ++made_;
      current_ = std::make_unique<Batch>();
      return;
    }
    programWaits_ = true;
    wake_.wait(lock, [this] { return !free_.empty(); });
    programWaits_ = false;
    current_ = std::move(free_.back());
    free_.pop_back();
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      threadWaits_ = true;
      wake_.wait(lock, [this] { return stopping_ || !full_.empty(); });
      threadWaits_ = false;
      if (full_.empty()) return;
      std::unique_ptr<Batch> batch = std::move(full_.front());
      full_.pop_front();
      lock.unlock();
      write(*batch);
      batch->records.clear();
      batch->data.clear();
      lock.lock();
      free_.push_back(std::move(batch));
      if (programWaits_) wake_.notify_all();
    }
  }

  void write(const Batch& b) {
    const auto bytesOf = [&b](const Record& r) { return b.data.data() + r.at; };
    // The hashes of the frame records from `hashedFrom` on, taken side by side.
    size_t hashedFrom = 0, hashedCount = 0;
    uint64_t hashes[video::DisplayHasher::kSideBySideMax];
    for (size_t i = 0; i < b.records.size(); ++i) {
      const Record& r = b.records[i];
      switch (r.kind) {
        case Kind::Event: sink_(withTextAt(r.event, bytesOf(r), args_)); break;
        case Kind::Job: r.job(bytesOf(r), r.bytes); break;
        case Kind::Restart: count_ = {}; break;
        case Kind::Frame: {
          if (hashedFrom == hashedCount) {
            // This frame and the next few of the batch.
            video::DisplayChange changes[video::DisplayHasher::kSideBySideMax];
            hashedFrom = hashedCount = 0;
            for (size_t j = i; j < b.records.size() && hashedCount < video::DisplayHasher::kSideBySideMax; ++j) {
              if (b.records[j].kind != Kind::Frame) continue;
              changes[hashedCount] = b.records[j].change;
              changes[hashedCount].tail = bytesOf(b.records[j]);
              ++hashedCount;
            }
            hasher_.hashSideBySide(changes, hashedCount, hashes);
          }
          const uint64_t hash = hashes[hashedFrom++];
          frameEvent(sink_, count_, r.event.clock, hash);
          break;
        }
      }
    }
  }

  const Sink sink_;
  // The thread's own.
  video::DisplayHasher hasher_;
  FrameCount count_;
  std::vector<std::string_view> args_;  // a start's
  // The program thread's own.
  std::unique_ptr<Batch> current_;
  size_t made_ = 1;
  // Shared, under the mutex.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Batch>> full_;
  std::vector<std::unique_ptr<Batch>> free_;
  bool stopping_ = false, threadWaits_ = false, programWaits_ = false;
  std::thread thread_;  // last: it starts when the rest is ready
};
std::unique_ptr<Writer> gWriter;

}  // namespace

void reset() {
  gCount = {};
  if (gWriter) gWriter->restartFrameCount();
}

bool enabled() { return gSink != nullptr; }

void event(const Event& e) {
  if (gWriter)
    gWriter->event(e);
  else if (gSink)
    gSink(e);
}

void frameIfChanged(uint64_t clock) {
  if (gWriter) return gWriter->frameIfChanged(clock);
  if (gSink) frameEvent(gSink, gCount, clock, host::displayHash());
}

}  // namespace platform::trace

namespace platform::host {
void traceTo(void (*sink)(const trace::Event& event), bool onItsOwnThread) {
  trace::gWriter.reset();
  trace::gSink = sink;
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
  if (sink && onItsOwnThread) trace::gWriter = std::make_unique<trace::Writer>(sink);
#else
  (void)onItsOwnThread;  // no threads in the page: the sink is called on the program's thread
#endif
}

void onTraceThread(void (*job)(const uint8_t* data, size_t bytes), const void* data, size_t bytes) {
  if (trace::gWriter)
    trace::gWriter->job(job, data, bytes);
  else
    job(static_cast<const uint8_t*>(data), bytes);
}
}  // namespace platform::host
