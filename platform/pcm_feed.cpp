// The feed's ring and its decoding thread.
#include "platform/pcm_feed.h"

#include <algorithm>
#include <new>

namespace platform {

// Channels are held to 1 or 2 and capacity to at least 1, so the modulo on capacity_ never divides
// by zero. ring_ is sized from both, which works because the class declares them before it.
PcmFeed::PcmFeed(int rate, int channels, size_t capacity)
    : rate_(rate), channels_(std::clamp(channels, 1, 2)), capacity_(std::max<size_t>(capacity, 1)),
      ring_(capacity_ * size_t(channels_)) {}

bool PcmFeed::write(const int16_t* frames, size_t count) {
  const size_t width = size_t(channels_);
  std::unique_lock lock(mutex_);
  while (count > 0) {
    space_.wait(lock, [&] { return closed_ || count_ < capacity_; });
    // Blocks copied by earlier passes stay in the ring even though the call reports false.
    if (closed_) return false;
    // Into the free run that starts after the newest frame, up to the ring's end.
    const size_t at = (first_ + count_) % capacity_;
    // With capacity 10, first_ 6 and count_ 2, writing 5 frames copies 2 at index 8, then 3 at
    // index 0.
    const size_t n = std::min({count, capacity_ - count_, capacity_ - at});
    std::copy_n(frames, n * width, ring_.begin() + ptrdiff_t(at * width));
    frames += n * width;
    count -= n;
    count_ += n;
  }
  return true;
}

void PcmFeed::finish() {
  std::lock_guard lock(mutex_);
  // Nobody is woken: the producer waits only for space or closing, and readers poll.
  finished_ = true;
}

size_t PcmFeed::read(int16_t* out, size_t frames) {
  const size_t width = size_t(channels_);
  size_t done = 0;
  {
    std::lock_guard lock(mutex_);
    while (done < frames && count_ > 0) {
      const size_t n = std::min({frames - done, count_, capacity_ - first_});
      std::copy_n(ring_.begin() + ptrdiff_t(first_ * width), n * width, out + done * width);
      done += n;
      first_ = (first_ + n) % capacity_;
      count_ -= n;
    }
  }
  // Notified after the lock is released, so the woken producer need not wait for it; one producer
  // means one wake-up is enough.
  if (done) space_.notify_one();
  return done;
}

bool PcmFeed::drained() const {
  std::lock_guard lock(mutex_);
  return closed_ || (finished_ && count_ == 0);
}

size_t PcmFeed::buffered() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void PcmFeed::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  space_.notify_all();
}

namespace {

// Decodes one block into the feed; false when the sound ended or the feed closed.
bool pump(SoundDecoder& decoder, PcmFeed& feed, std::vector<int16_t>& block) {
  const size_t n = decoder.read(block.data(), PcmFeedThread::kBlock);
  if (n == 0) {
    feed.finish();
    return false;
  }
  return feed.write(block.data(), n);
}

} // namespace

// The ring holds at least one block, because the first pump runs here before any reader exists and
// would otherwise wait forever.
PcmFeedThread::PcmFeedThread(std::unique_ptr<SoundDecoder> decoder, size_t capacity)
    : feed_(std::make_shared<PcmFeed>(decoder->rate(), decoder->channels(), std::max(capacity, kBlock))) {
  std::vector<int16_t> block(kBlock * size_t(feed_->channels()));
  if (!pump(*decoder, *feed_, block)) return;
  thread_ = std::thread([feed = feed_, decoder = std::move(decoder), block = std::move(block)]() mutable {
    try {
      while (pump(*decoder, *feed, block)) {
      }
    } catch (const std::bad_alloc&) {
      feed->finish(); // what was decoded still plays
    }
  });
}

PcmFeedThread::~PcmFeedThread() {
  // Closing must come before joining: the thread may be waiting in write for space that no reader
  // will free.
  feed_->close();
  if (thread_.joinable()) thread_.join();
}

} // namespace platform
