// Ogg Vorbis decoding: 269 s of generated stereo sound at 44.1 kHz, encoded here
// with libvorbisenc, loaded whole as a sample (what LoadSound does) against
// Debian's oggdec writing the same file to /dev/null. Prints the best of five
// interleaved runs of each and our speed as a multiple of oggdec's, in elapsed
// time (long files decode in parts on several threads) and in processor time.
#include <vorbis/vorbisenc.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/audio/audio_mixer.h"

namespace {

constexpr int kRate = 44100, kSeconds = 269;

struct Times {
  double elapsed = 1e9, processor = 1e9;
};

// Processor time of this process and of its waited-for children.
double processorSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  }
  return total;
}

void measure(Times& best, const std::function<void()>& f) {
  double p0 = processorSeconds();
  auto t0 = std::chrono::steady_clock::now();
  f();
  best.elapsed = std::min(best.elapsed, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  best.processor = std::min(best.processor, processorSeconds() - p0);
}

// Two gliding tones with a little noise on each side, at quality 0.4 (what
// oggenc uses by default).
bool encode(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, 2, kRate, 0.4f) != 0) return false;
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  ogg_packet header, commentPacket, codePacket;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codePacket);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentPacket);
  ogg_stream_packetin(&stream, &codePacket);
  ogg_page page;
  auto writePage = [&] {
    std::fwrite(page.header, 1, size_t(page.header_len), file);
    std::fwrite(page.body, 1, size_t(page.body_len), file);
  };
  while (ogg_stream_flush(&stream, &page)) writePage();

  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.025f, 0.025f);
  const long total = long(kRate) * kSeconds;
  double phaseL = 0, phaseR = 0;
  for (long at = 0; at <= total;) {
    int n = int(std::min<long>(1024, total - at));
    float** buffer = vorbis_analysis_buffer(&dsp, 1024);
    for (int i = 0; i < n; ++i) {
      double t = double(at + i) / kRate;
      phaseL += 2 * M_PI * (220 + 50 * std::sin(0.5 * t)) / kRate;
      phaseR += 2 * M_PI * (330 + 30 * std::sin(0.7 * t)) / kRate;
      buffer[0][i] = float(0.3 * std::sin(phaseL) + 0.2 * std::sin(2 * M_PI * 660 * t) * std::sin(3 * t)) +
                     noise(rng);
      buffer[1][i] = float(0.3 * std::sin(phaseR)) + noise(rng);
    }
    vorbis_analysis_wrote(&dsp, n); // 0 at the end marks the end of the stream
    at += n == 0 ? 1 : n;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page)) writePage();
      }
    }
  }
  while (ogg_stream_flush(&stream, &page)) writePage();
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return std::fclose(file) == 0;
}

bool runOggdec(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    execlp("oggdec", "oggdec", "-Q", "-o", "/dev/null", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/torva-bench-269s.ogg";
  if (!encode(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::remove(path.c_str());
    return 1;
  }
  if (!runOggdec(path)) {
    std::fprintf(stderr, "oggdec did not run (Debian's vorbis-tools)\n");
    std::remove(path.c_str());
    return 1;
  }
  Times ours, peer;
  size_t frames = 0;
  for (int round = 0; round < 5; ++round) {
    measure(ours, [&] {
      auto sample = platform::loadSample(path, 0);
      frames = sample ? sample->pcm->frames() : 0;
    });
    measure(peer, [&] { runOggdec(path); });
  }
  std::remove(path.c_str());
  if (frames + kRate < size_t(kRate) * kSeconds) {
    std::fprintf(stderr, "decoded %zu frames only\n", frames);
    return 1;
  }
  std::printf("Ogg Vorbis, %d s stereo: LoadSound %.1f ms, oggdec to /dev/null %.1f ms, ratio %.2f"
              " (processor time %.1f ms and %.1f ms, ratio %.2f)\n",
              kSeconds, 1000 * ours.elapsed, 1000 * peer.elapsed, peer.elapsed / ours.elapsed,
              1000 * ours.processor, 1000 * peer.processor, peer.processor / ours.processor);
  return 0;
}
