// FFV1 (or raw) video and PCM sound muxed into AVI through libavformat.
#include "tests/media/gfx/images/movie_maker.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace images_test {

// Builds an AVI whose frames can be recognised by colour alone: frame 2 is 0xFF5000 on the left
// and 0x00AFFF on the right, since 2 * 40 is 0x50 and 255 - 80 is 0xAF. writeTestMovie drives a
// Writer, which owns the FFmpeg objects, through a fixed order: muxer, encoders with their
// streams, file header, frames, flushes, trailer. Video and sound share one frame, one packet and
// the send step, which passes encoded packets to the muxer.
uint32_t movieColor(const MovieSpec& spec, int frame, int x, int) {
  return x < spec.width / 2 ? 0xFF0000u | uint32_t(frame * 40 & 0xFF) << 8
                            : 0x0000FFu | uint32_t((255 - frame * 40) & 0xFF) << 8;
}

namespace {

// Also the denominator of the sound's time base, so a sound timestamp is simply a sample number.
constexpr int kRate = 22050;

// Members start out null, so a Writer abandoned at any step can still be destroyed. Copying is
// deleted because two destructors would free the same objects.
struct Writer {
  AVFormatContext* out = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();

  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // The file handle hangs off the muxer context, so it is closed before that context goes. The
    // streams belong to the context and are freed with it.
    if (out && out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
  }

  // Encodes a frame (null flushes) and writes the packets that come out.
  bool send(AVCodecContext* codec, AVStream* stream, AVFrame* f) {
    if (avcodec_send_frame(codec, f) < 0) return false;
    // One frame may yield no packet or several. The loop ends when the encoder wants more input
    // or, after a flush, has none left.
    while (avcodec_receive_packet(codec, packet) == 0) {
      // The muxer may pick its own stream time base when it writes the header, so timestamps are
      // converted from the encoder's.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves the packet blank, ready for the next
      // receive.
      if (av_interleaved_write_frame(out, packet) < 0) return false;
    }
    return true;
  }

  bool openVideo(const MovieSpec& spec) {
    struct Choice {
      const char* name;
      AVPixelFormat format;
    };
    // Both choices are lossless and store RGB, so the colours come back exactly; raw video is the
    // fallback when ffv1 is absent or will not open.
    for (Choice c : {Choice{"ffv1", AV_PIX_FMT_0RGB32}, Choice{"rawvideo", AV_PIX_FMT_BGR24}}) {
      const AVCodec* codec = avcodec_find_encoder_by_name(c.name);
      if (!codec) continue;
      video = avcodec_alloc_context3(codec);
      video->width = spec.width;
      video->height = spec.height;
      video->pix_fmt = c.format;
      video->time_base = {1, 25};
      // Has to be set before the encoder is opened, as that is when it produces its headers.
      if (out->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      if (avcodec_open2(video, codec, nullptr) == 0) {
        // The stream is added only once the encoder has opened, so a rejected choice leaves no
        // empty stream in the file.
        videoStream = avformat_new_stream(out, nullptr);
        videoStream->time_base = video->time_base;
        return avcodec_parameters_from_context(videoStream->codecpar, video) >= 0;
      }
      avcodec_free_context(&video);
    }
    return false;
  }

  bool openAudio() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (!codec) return false;
    audio = avcodec_alloc_context3(codec);
    audio->sample_fmt = AV_SAMPLE_FMT_S16;
    audio->sample_rate = kRate;
    audio->time_base = {1, kRate};
    av_channel_layout_default(&audio->ch_layout, 1);
    if (avcodec_open2(audio, codec, nullptr) < 0) return false;
    audioStream = avformat_new_stream(out, nullptr);
    audioStream->time_base = audio->time_base;
    return avcodec_parameters_from_context(audioStream->codecpar, audio) >= 0;
  }

  bool writeVideoFrame(const MovieSpec& spec, int i) {
    // Unref clears the format and size as well, so they are set again before the buffer is
    // allocated from them. A new buffer per frame avoids overwriting one the encoder may still
    // hold.
    av_frame_unref(frame);
    frame->format = video->pix_fmt;
    frame->width = spec.width;
    frame->height = spec.height;
    if (av_frame_get_buffer(frame, 0) < 0) return false;
    const int bpp = video->pix_fmt == AV_PIX_FMT_BGR24 ? 3 : 4;
    for (int y = 0; y < spec.height; ++y)
      for (int x = 0; x < spec.width; ++x) {
        const uint32_t c = movieColor(spec, i, x, y);
        // A row can be longer in memory than width * bpp because of alignment, so rows are stepped
        // by linesize.
        uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * bpp;
        p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        if (bpp == 4) p[3] = 0;
      }
    frame->pts = i;
    return send(video, videoStream, frame);
  }

  bool writeSound(int samples) {
    // Three video frames give 2646 samples, sent as 1024, 1024 and 598.
    for (int at = 0; at < samples; at += 1024) {
      av_frame_unref(frame);
      frame->format = AV_SAMPLE_FMT_S16;
      frame->sample_rate = kRate;
      av_channel_layout_default(&frame->ch_layout, 1);
      frame->nb_samples = std::min(1024, samples - at);
      if (av_frame_get_buffer(frame, 0) < 0) return false;
      auto* s = reinterpret_cast<int16_t*>(frame->data[0]);
      // The sign flips every 25 samples, a 441 Hz tone; counting from at + i keeps the wave
      // unbroken across blocks.
      for (int i = 0; i < frame->nb_samples; ++i) s[i] = ((at + i) / 25) % 2 ? 8000 : -8000;
      frame->pts = at;
      if (!send(audio, audioStream, frame)) return false;
    }
    return true;
  }
};

} // namespace

bool writeTestMovie(const std::string& path, const MovieSpec& spec, std::string& why) {
  Writer w;
  if (avformat_alloc_output_context2(&w.out, nullptr, "avi", path.c_str()) < 0) {
    why = "no AVI muxer";
    return false;
  }
  if (!w.openVideo(spec)) {
    why = "no lossless video encoder (ffv1, rawvideo)";
    return false;
  }
  if (spec.sound && !w.openAudio()) {
    why = "no PCM encoder";
    return false;
  }
  // The header describes the streams, so both encoders must be open by now.
  if (avio_open(&w.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(w.out, nullptr) < 0) {
    why = "cannot write " + path;
    return false;
  }
  for (int i = 0; i < spec.frames; ++i)
    if (!w.writeVideoFrame(spec, i)) {
      why = "video encoding failed";
      return false;
    }
  // The null frame drains the video encoder. Sound follows after all the video, leaving the
  // interleaving to the muxer, and the trailer comes last because it completes the file. The chain
  // stops at the first step that fails.
  const bool finished = w.send(w.video, w.videoStream, nullptr) &&
                        (!spec.sound || (w.writeSound(spec.frames * kRate / 25) &&
                                         w.send(w.audio, w.audioStream, nullptr))) &&
                        av_write_trailer(w.out) >= 0;
  if (!finished) why = "finishing the file failed";
  return finished;
}

} // namespace images_test
