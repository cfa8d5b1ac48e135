// Writers of the audio tests' sound files.
#include "tests/media/audio/audio_fixtures.h"

#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace audio_test {

namespace {

// Low byte first, as WAV fields are. Masking keeps negative samples in two's complement: -2
// becomes FE FF.
void put16(std::string& s, int v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<int>(v & 0xFFFF));
  put16(s, static_cast<int>(v >> 16));
}
// High byte first, the order module files use: 428 becomes 01 AC.
void putBE16(std::string& s, int v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}

std::vector<float> tone(int rate, float seconds, float frequency) {
  std::vector<float> pcm(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = 0.5f * std::sin(2.0f * 3.14159265f * frequency * static_cast<float>(i) / rate);
  return pcm;
}

} // namespace

ScratchDir::ScratchDir() {
  std::random_device r;
  dir_ = std::filesystem::temp_directory_path() / ("torva-audio-" + std::to_string(r()));
  std::filesystem::create_directories(dir_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing; an exception leaving a destructor
  // would end the test program.
  std::filesystem::remove_all(dir_, ignored);
}

void writeBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps newline bytes as they are. The temporary stream closes at the end of the
  // statement, so the bytes are flushed before a caller opens the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

void writeRaw(const std::string& path, const std::vector<uint8_t>& bytes) {
  writeBytes(path, std::string(bytes.begin(), bytes.end()));
}

void writeWav(const std::string& path, int rate, int channels, int bits,
              const std::vector<int>& samples) {
  std::string data;
  for (int v : samples) {
    if (bits == 8) data += static_cast<char>(v + 128);
    else put16(data, v);
  }
  std::string f = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36.
  put32(f, static_cast<uint32_t>(36 + data.size()));
  f += "WAVEfmt ";
  put32(f, 16);
  put16(f, 1);
  put16(f, channels);
  put32(f, static_cast<uint32_t>(rate));
  put32(f, static_cast<uint32_t>(rate * channels * bits / 8));
  put16(f, channels * bits / 8);
  put16(f, bits);
  f += "data";
  put32(f, static_cast<uint32_t>(data.size()));
  writeBytes(path, f + data);
}

std::vector<int> constant(int frames, int level) { return std::vector<int>(frames, level); }

void writeOggTone(const std::string& path, int rate, float seconds, float frequency) {
  std::vector<float> pcm = tone(rate, seconds, frequency);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path);
  vorbis_info vi;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, 1, rate, 0.4f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  // The three header packets have to come before any audio, and the flush below forces them out so
  // that audio starts on a new page.
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page page;
  auto writePage = [&] {
    std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out);
    std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out);
  };
  while (ogg_stream_flush(&os, &page)) writePage();

  size_t at = 0;
  bool eos = false;
  while (!eos) {
    // n is 0 once all samples are handed over; vorbis_analysis_wrote with 0 then marks the end of
    // the stream, which leads to the last page with its eos flag, the loop's normal way out.
    size_t n = std::min<size_t>(1024, pcm.size() - at);
    if (n) {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      std::copy(pcm.begin() + at, pcm.begin() + at + n, buffer[0]);
      at += n;
    }
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) {
          writePage();
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  // vorbis_info goes last because the encoder state was built on it and still refers to it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  std::fclose(out);
}

void writeMp3Tone(const std::string& path, int rate, float seconds, float frequency) {
  std::vector<float> pcm = tone(rate, seconds, frequency);
  std::vector<short> samples(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) samples[i] = static_cast<short>(pcm[i] * 32767);
  lame_global_flags* gf = lame_init();
  lame_set_num_channels(gf, 1);
  lame_set_in_samplerate(gf, rate);
  lame_set_out_samplerate(gf, rate);
  lame_set_mode(gf, MONO);
  lame_set_write_id3tag_automatic(gf, 0);
  lame_init_params(gf);
  // LAME's worst case is 1.25 times the samples plus 7200 bytes; this allows 16384 on top of the
  // quarter.
  std::vector<unsigned char> mp3(samples.size() + samples.size() / 4 + 16384);
  int n = lame_encode_buffer(gf, samples.data(), samples.data(), static_cast<int>(samples.size()),
                             mp3.data(), static_cast<int>(mp3.size()));
  // Flush adds what the encoder still holds after the n bytes already written, so the pointer
  // moves up and the space left shrinks by n.
  n += lame_encode_flush(gf, mp3.data() + n, static_cast<int>(mp3.size()) - n);
  lame_close(gf);
  writeBytes(path, std::string(mp3.begin(), mp3.begin() + n));
}

void writeModule(const std::string& path) {
  constexpr int kSampleWords = 16; // 32 bytes of square wave
  // The layout is fixed: 20 title bytes, 31 headers of 30, 2 single bytes and 128 orders put the
  // M.K. mark at offset 1080, where readers look for it.
  std::string f(20, '\0');
  for (int s = 0; s < 31; ++s) {
    f += std::string(22, '\0');
    if (s == 0) {
      putBE16(f, kSampleWords);
      f += '\0';         // finetune
      f += char(64);     // volume
      putBE16(f, 0);     // loop start
      // Lengths are in 16-bit words. A loop length equal to the sample's makes all 32 bytes
      // repeat, so the note sounds on.
      putBE16(f, kSampleWords);
    } else {
      putBE16(f, 0);
      f += '\0';
      f += '\0';
      putBE16(f, 0);
      putBE16(f, 1);
    }
  }
  f += char(1);   // one order
  f += char(127); // restart
  f += std::string(128, '\0');
  f += "M.K.";
  std::string pattern(64 * 4 * 4, '\0');
  const int period = 428;
  // The sample number is split, upper nibble in byte 0 and lower in byte 2. Period 428 is 0x1AC,
  // so the note starts 01 AC 10.
  pattern[0] = static_cast<char>(period >> 8 & 0x0F); // sample 1: high nibble 0
  pattern[1] = static_cast<char>(period & 0xFF);
  pattern[2] = static_cast<char>(1 << 4);
  f += pattern;
  for (int i = 0; i < 2 * kSampleWords; ++i) f += static_cast<char>(i < kSampleWords ? 100 : -100);
  writeBytes(path, f);
}

void writeMidi(const std::string& path, int ticksPerBeat) {
  // Built from a list of chars, so zero bytes do not end the string. Each event starts with its
  // delta time, seven bits a byte: 83 00 is 3 * 128 = 384.
  const std::string events = {
      '\x00', '\xC0', 19,               // church organ
      '\x00', '\x90', 60, 100,          // note on
      '\x83', '\x00', '\x80', 60, 64,    // 384 ticks later (two seconds at 96 ticks a beat), off
      '\x00', '\xFF', '\x2F', '\x00'};  // end of track
  std::string f = "MThd";
  f += std::string("\0\0\0\x06\0\0\0\x01", 8); // format 0, one track
  // A clear top bit marks the division as ticks per beat, not a time-code rate.
  f += static_cast<char>(ticksPerBeat >> 8 & 0x7F);
  f += static_cast<char>(ticksPerBeat & 0xFF);
  f += "MTrk";
  // The track length fits the last of its four bytes, as the events take 16.
  f += std::string("\0\0\0", 3) + static_cast<char>(events.size());
  writeBytes(path, f + events);
}

} // namespace audio_test
