// Sound fed to the mixer by another thread: every frame of a sound far longer
// than the ring arrives once and in order while the ring never holds more than
// its size, closing stops a producer that waits on a full ring, and a channel
// on a feed is silent while the feed is behind and ends once it is drained.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/audio_mixer.h"
#include "platform/pcm_feed.h"

using namespace platform;

namespace {

// Frames numbered from 0: sample c of frame i is (i * 2 + c) mod 30000. An
// endless decoder never ends; `gone` is set when the decoder is destroyed.
class CountingDecoder : public SoundDecoder {
public:
  CountingDecoder(size_t frames, int channels, std::atomic<bool>* gone = nullptr) : frames_(frames), gone_(gone) {
    channels_ = channels;
    rate_ = 22050;
  }
  ~CountingDecoder() override {
    if (gone_) *gone_ = true;
  }
  size_t read(int16_t* out, size_t frames) override {
    const size_t n = std::min(frames, frames_ - next_);
    for (size_t i = 0; i < n; ++i, ++next_)
      for (int c = 0; c < channels_; ++c) *out++ = expected(next_, c);
    return n;
  }
  bool rewind() override { return false; }
  static int16_t expected(size_t frame, int c) { return int16_t((frame * 2 + size_t(c)) % 30000); }
  static constexpr size_t kEndless = SIZE_MAX;

private:
  size_t frames_, next_ = 0;
  std::atomic<bool>* gone_;
};

TEST(PcmFeed, ASoundLongerThanTheRingArrivesWholeAndInOrder) {
  struct Case {
    size_t frames;
    int channels;
    size_t readSize;
  } cases[] = {{300000, 1, 1000}, {100001, 2, 4097}, {10, 2, 3}, {0, 1, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.channels << " channels");
    PcmFeedThread thread(std::make_unique<CountingDecoder>(c.frames, c.channels), 5000);
    const std::shared_ptr<PcmFeed>& feed = thread.feed();
    EXPECT_EQ(feed->rate(), 22050);
    EXPECT_EQ(feed->capacity(), 5000u);
    EXPECT_EQ(feed->buffered(), std::min(c.frames, PcmFeedThread::kBlock)); // the first block is there at once
    std::vector<int16_t> block(c.readSize * size_t(c.channels));
    size_t next = 0, most = 0;
    while (!feed->drained()) {
      most = std::max(most, feed->buffered());
      const size_t n = feed->read(block.data(), c.readSize);
      for (size_t i = 0; i < n * size_t(c.channels); ++i)
        ASSERT_EQ(block[i], CountingDecoder::expected(next + i / size_t(c.channels), int(i % size_t(c.channels))))
            << "frame " << next + i / size_t(c.channels);
      next += n;
      if (n == 0) std::this_thread::yield();
    }
    EXPECT_EQ(next, c.frames);
    EXPECT_LE(most, feed->capacity());
  }
}

TEST(PcmFeed, ClosingStopsAProducerWaitingOnAFullRing) {
  std::atomic<bool> gone{false};
  std::shared_ptr<PcmFeed> feed;
  {
    PcmFeedThread thread(std::make_unique<CountingDecoder>(CountingDecoder::kEndless, 2, &gone), 1);
    feed = thread.feed();
    EXPECT_EQ(feed->capacity(), PcmFeedThread::kBlock); // raised to hold the first block
    int16_t frame[2];
    ASSERT_EQ(feed->read(frame, 1), 1u); // the producer goes on until the ring is full again
    EXPECT_FALSE(feed->drained());
  } // the destructor closes the feed and joins the thread
  EXPECT_TRUE(gone);
  EXPECT_TRUE(feed->drained());
  const int16_t more[2] = {1, 2};
  EXPECT_FALSE(feed->write(more, 1));
}

TEST(PcmFeed, AChannelOnAFeedWaitsWhileItIsBehindAndEndsWhenItIsDrained) {
  AudioMixer m;
  auto feed = std::make_shared<PcmFeed>(kMixerRate, 1, 64);
  const int channel = m.playFeed(feed, false);
  ASSERT_GE(channel, 0);
  std::vector<float> out(2 * 8);
  m.render(out.data(), 8);
  EXPECT_EQ(out, std::vector<float>(16, 0.0f));
  EXPECT_TRUE(m.isPlaying(channel)); // behind, not ended

  const std::vector<int16_t> level(5, 16384);
  ASSERT_TRUE(feed->write(level.data(), level.size()));
  m.render(out.data(), 8);
  for (size_t i = 0; i < 8; ++i) {
    const float want = i < 5 ? 0.5f : 0.0f; // then behind again
    EXPECT_EQ(out[2 * i], want) << "frame " << i;
    EXPECT_EQ(out[2 * i + 1], want) << "frame " << i;
  }
  EXPECT_TRUE(m.isPlaying(channel));
  ASSERT_TRUE(feed->write(level.data(), 2));
  feed->finish();
  m.render(out.data(), 8);
  EXPECT_EQ(out[2], 0.5f);
  EXPECT_EQ(out[4], 0.0f);
  EXPECT_FALSE(m.isPlaying(channel));

  // A closed feed ends its channel.
  auto other = std::make_shared<PcmFeed>(kMixerRate, 2, 64);
  const int second = m.playFeed(other, false);
  other->close();
  m.render(out.data(), 1);
  EXPECT_FALSE(m.isPlaying(second));
  EXPECT_EQ(m.playFeed(nullptr, false), kNoChannel);
}

} // namespace
