// Movie decoding on libavformat, libavcodec and libswscale. A stream is an open
// demuxer with one decoder; frames are pulled from it packet by packet, and at
// the end of the file the decoder is drained of the frames it still holds. The
// video and the sound each have a stream of their own, so the sound can be
// decoded on another thread while the video is drawn.
#include "platform/movie_decoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

namespace platform {

struct MovieDecoder::Stream {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  int index = -1;
  bool drained = false; // the decoder has been told the stream ended

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  static std::unique_ptr<Stream> open(const std::string& path, AVMediaType type);
  // Decodes the next frame of the stream into `frame`; false at its end or when
  // reading fails. Packets the decoder refuses are skipped.
  bool next();
};

namespace {

// The libraries report every oddity of a file on stderr; a game has no use for it.
void quietLibraries() {
  static const bool done = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)done;
}

AVPixelFormat outputFormat(const PixelLayout& layout) {
  if (layout == kR5G6B5) return AV_PIX_FMT_RGB565LE;
  if (layout == kX1R5G5B5) return AV_PIX_FMT_RGB555LE;
  if (layout == kR8G8B8) return AV_PIX_FMT_BGR24; // bytes blue, green, red
  if (layout == kX8R8G8B8 || layout == kA8R8G8B8) return AV_PIX_FMT_BGRA;
  return AV_PIX_FMT_NONE;
}

// Sample i of channel c of a decoded audio frame as 16 bits; 0 for a sample
// format this reader does not know.
int16_t sampleAt(const AVFrame& f, int c, int i) {
  const AVSampleFormat fmt = static_cast<AVSampleFormat>(f.format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  const uint8_t* base = f.extended_data[planar ? c : 0];
  const size_t at = planar ? size_t(i) : size_t(i) * size_t(f.ch_layout.nb_channels) + size_t(c);
  auto load = [&](auto sample) {
    std::memcpy(&sample, base + at * sizeof(sample), sizeof(sample));
    return sample;
  };
  auto fromFloat = [](double v) { return int16_t(std::clamp(v, -1.0, 1.0) * 32767.0); };
  switch (av_get_packed_sample_fmt(fmt)) {
  case AV_SAMPLE_FMT_U8: return int16_t((int(base[at]) - 128) * 256);
  case AV_SAMPLE_FMT_S16: return load(int16_t());
  case AV_SAMPLE_FMT_S32: return int16_t(load(int32_t()) >> 16);
  case AV_SAMPLE_FMT_S64: return int16_t(load(int64_t()) >> 48);
  case AV_SAMPLE_FMT_FLT: return fromFloat(load(float()));
  case AV_SAMPLE_FMT_DBL: return fromFloat(load(double()));
  default: return 0;
  }
}

// A still picture is no movie: a file that one of the image demuxers reads (a
// picture a file), or a video stream that is only a file's attached picture
// (cover art).
bool isStillPicture(const AVFormatContext& format, const AVStream& stream) {
  if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) return true;
  const std::string_view name = format.iformat->name;
  return name == "image2" || name == "image2pipe" || name.ends_with("_pipe");
}

} // namespace

std::unique_ptr<MovieDecoder::Stream> MovieDecoder::Stream::open(const std::string& path, AVMediaType type) {
  quietLibraries();
  auto s = std::make_unique<Stream>();
  // "file:" keeps a name that looks like another protocol ("http:", "pipe:") a
  // file name; the whitelist holds for everything the file itself refers to.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + path;
  const int opened = avformat_open_input(&s->format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0 || avformat_find_stream_info(s->format, nullptr) < 0) return nullptr;
  const AVCodec* decoder = nullptr;
  s->index = av_find_best_stream(s->format, type, -1, -1, &decoder, 0);
  if (s->index < 0 || !decoder) return nullptr;
  for (unsigned i = 0; i < s->format->nb_streams; ++i)
    if (int(i) != s->index) s->format->streams[i]->discard = AVDISCARD_ALL;
  s->codec = avcodec_alloc_context3(decoder);
  if (!s->codec || avcodec_parameters_to_context(s->codec, s->format->streams[s->index]->codecpar) < 0)
    return nullptr;
  s->codec->thread_count = 1; // decoding happens inside the caller's call
  if (avcodec_open2(s->codec, decoder, nullptr) < 0) return nullptr;
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  if (!s->packet || !s->frame) return nullptr;
  return s;
}

bool MovieDecoder::Stream::next() {
  for (;;) {
    const int received = avcodec_receive_frame(codec, frame);
    if (received == 0) return true;
    if (received != AVERROR(EAGAIN) || drained) return false;
    if (av_read_frame(format, packet) < 0) {
      avcodec_send_packet(codec, nullptr);
      drained = true;
      continue;
    }
    if (packet->stream_index == index) avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
  }
}

MovieDecoder::MovieDecoder(std::unique_ptr<Stream> video, std::string path)
    : video_(std::move(video)), path_(std::move(path)) {
  width_ = video_->codec->width;
  height_ = video_->codec->height;
}

MovieDecoder::~MovieDecoder() = default;

std::unique_ptr<MovieDecoder> MovieDecoder::open(const std::string& path) {
  std::unique_ptr<Stream> video = Stream::open(path, AVMEDIA_TYPE_VIDEO);
  if (!video || isStillPicture(*video->format, *video->format->streams[video->index])) return nullptr;
  const int w = video->codec->width, h = video->codec->height;
  if (w <= 0 || h <= 0) return nullptr;
  return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(video), path));
}

bool MovieDecoder::writesLayout(const PixelLayout& layout) { return outputFormat(layout) != AV_PIX_FMT_NONE; }

bool MovieDecoder::nextFrame(uint8_t* pixels, int pitch, const PixelLayout& layout) {
  const AVPixelFormat out = outputFormat(layout);
  if (ended_ || out == AV_PIX_FMT_NONE) return false;
  if (!video_->next()) {
    ended_ = true;
    return false;
  }
  AVFrame& f = *video_->frame;
  video_->scaler = sws_getCachedContext(video_->scaler, f.width, f.height, static_cast<AVPixelFormat>(f.format),
                                        width_, height_, out, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!video_->scaler) {
    av_frame_unref(&f);
    ended_ = true;
    return false;
  }
  uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
  int pitches[4] = {pitch, 0, 0, 0};
  sws_scale(video_->scaler, f.data, f.linesize, 0, f.height, planes, pitches);
  av_frame_unref(&f);
  return true;
}

// The sound of a movie, decoded frame by frame from a demuxer of its own as the
// reader asks for it.
class MovieDecoder::Sound : public SoundDecoder {
public:
  explicit Sound(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}

  // Decodes up to the first frame that has samples; it sets the rate and channels.
  bool start() {
    while (stream_->next()) {
      const AVFrame& f = *stream_->frame;
      if (usable(f) && f.sample_rate > 0) {
        rate_ = f.sample_rate;
        channels_ = std::min(f.ch_layout.nb_channels, 2);
        pending_ = true;
        return true;
      }
      av_frame_unref(stream_->frame);
    }
    return false;
  }

  size_t read(int16_t* out, size_t frames) override {
    size_t done = 0;
    while (done < frames) {
      if (!pending_) {
        if (!stream_->next()) break;
        pending_ = true;
        at_ = 0;
      }
      AVFrame& f = *stream_->frame;
      if (usable(f)) {
        const int have = f.ch_layout.nb_channels;
        const size_t n = std::min(frames - done, size_t(f.nb_samples) - at_);
        for (size_t i = 0; i < n; ++i)
          for (int c = 0; c < channels_; ++c)
            out[(done + i) * size_t(channels_) + size_t(c)] = sampleAt(f, std::min(c, have - 1), int(at_ + i));
        done += n;
        at_ += n;
        if (at_ < size_t(f.nb_samples)) continue;
      }
      av_frame_unref(&f);
      pending_ = false;
    }
    return done;
  }

  bool rewind() override { return false; } // a movie's sound plays once

private:
  static bool usable(const AVFrame& f) { return f.ch_layout.nb_channels > 0 && f.nb_samples > 0; }

  std::unique_ptr<Stream> stream_;
  bool pending_ = false; // stream_->frame holds samples not yet read
  size_t at_ = 0;        // the first of them
};

std::unique_ptr<SoundDecoder> MovieDecoder::openSound() const {
  std::unique_ptr<Stream> audio = Stream::open(path_, AVMEDIA_TYPE_AUDIO);
  if (!audio) return nullptr;
  auto sound = std::make_unique<Sound>(std::move(audio));
  if (!sound->start()) return nullptr;
  return sound;
}

} // namespace platform
