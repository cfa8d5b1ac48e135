// Sound decoded on a thread of its own and handed to the mixer as it plays: a
// bounded ring of 16-bit frames that one producer fills and the mixer drains,
// and the thread that runs a sound decoder into it. Memory stays at the ring's
// size however long the sound is; the producer waits while the ring is full.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound_decoders.h"

namespace platform {

class PcmFeed {
public:
  // `channels` is 1 or 2; the ring holds `capacity` frames (at least one).
  PcmFeed(int rate, int channels, size_t capacity);
  PcmFeed(const PcmFeed&) = delete;
  PcmFeed& operator=(const PcmFeed&) = delete;

  int rate() const { return rate_; }
  int channels() const { return channels_; }
  size_t capacity() const { return capacity_; }

  // The producer's side. write waits while the ring is full and returns once
  // all `frames` interleaved frames are in, or false as soon as the feed closed.
  bool write(const int16_t* frames, size_t count);
  // No frames follow the ones written.
  void finish();

  // The reader's side; it never waits. Takes at most `frames` frames.
  size_t read(int16_t* out, size_t frames);
  // Nothing is buffered and nothing more will come.
  bool drained() const;
  size_t buffered() const;
  // The reader is gone: a waiting producer returns, and later writes are refused.
  void close();

private:
  const int rate_, channels_;
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable space_;
  std::vector<int16_t> ring_;
  size_t first_ = 0; // frame index of the oldest buffered frame in the ring
  size_t count_ = 0;
  bool finished_ = false, closed_ = false;
};

// Runs a decoder into a new feed of its rate and channels. The first block is
// decoded before the constructor returns, so a sound started on the feed has
// frames at once; the thread decodes the rest as the ring empties. Destruction
// closes the feed and joins the thread.
class PcmFeedThread {
public:
  PcmFeedThread(std::unique_ptr<SoundDecoder> decoder, size_t capacity);
  ~PcmFeedThread();
  PcmFeedThread(const PcmFeedThread&) = delete;
  PcmFeedThread& operator=(const PcmFeedThread&) = delete;

  const std::shared_ptr<PcmFeed>& feed() const { return feed_; }

  static constexpr size_t kBlock = 4096; // frames decoded at a time

private:
  std::shared_ptr<PcmFeed> feed_;
  std::thread thread_;
};

} // namespace platform
