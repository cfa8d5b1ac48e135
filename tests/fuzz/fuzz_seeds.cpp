// Writes the fuzz targets' seed inputs, one folder per target under the
// folder given, from the fixture writers of the tests: models, levels,
// images, sounds, songs, movies, session frames and datagrams, stream data.
// A second folder, when given, holds program modules (.tvm) to bind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/net/session_wire.h"
#include "tests/media/audio/audio_fixtures.h"
#include "tests/content3d/loaders/writer_3ds.h"
#include "tests/content3d/loaders/writer_t3d.h"
#include "tests/content3d/loaders/x_fixtures.h"
#include "tests/media/gfx/bmp_writer.h"
#include "tests/media/gfx/image_fixtures.h"
#include "tests/media/gfx/images/movie_maker.h"
#include "tests/content3d/md2bsp/bsp_writer.h"
#include "tests/content3d/md2bsp/md2_writer.h"

namespace fs = std::filesystem;
using namespace platform::session;

namespace {

fs::path root;

// Makes the target's folder as a side effect, so that writers taking a file path, such as
// writeBmp24, can open the result at once.
std::string seedPath(const std::string& target, const std::string& name) {
  fs::create_directories(root / target);
  return (root / target / name).string();
}

void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, and an existing seed of the same
  // name is replaced.
  std::ofstream(seedPath(target, name), std::ios::binary) << bytes;
}

void seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  seed(target, name, std::string(bytes.begin(), bytes.end()));
}

std::string fileBytes(const std::string& path) {
  // The buffer iterators read unformatted, so white space is kept. A file that does not open gives
  // an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A module bound into an executable: a stand-in ELF start, the module, the trailer.
std::string bound(const std::string& module, uint32_t id = 1111) {
  Bytes b;
  // The start takes 4 + 60 = 64 bytes and the trailer 4 + 4 + 8 = 16, so the module can be found
  // by working back from the end of the file. The first literal is split because the E would
  // otherwise be read as another hex digit of the escape.
  b.text("\x7F" "ELF").text(std::string(60, '\0')).text(module).u32(id).u32(uint32_t(module.size())).text("TVRSRC01");
  return b.s;
}

// A module is a code length and the code, then three counted tables of names with offsets. The
// smallest, "ret", has one code byte, main at offset 0 and two empty tables.
void modules(const char* moduleDir) {
  Bytes ret;
  ret.i32(1).text("\xC3").i32(1).str("main").i32(0).i32(0).i32(0);
  seed("module_image", "ret", bound(ret.s));
  Bytes calls;
  // The explicit length of 16 keeps the zeros, where a plain literal would end at the first one.
  // Offsets 1 and 6 in the tables below are the starts of the two runs of four zero bytes, and
  // helper's 11 is the byte just past \xC3.
  calls.i32(16).text(std::string("\xE8\0\0\0\0\xB8\0\0\0\0\xC3\x90\x90\x90\x90\x90", 16));
  calls.i32(2).str("main").i32(0).str("helper").i32(11);
  calls.i32(2).str("_fcls").i32(1).str("helper").i32(1);
  calls.i32(1).str("__tvStrConst").i32(6);
  seed("module_image", "calls", bound(calls.s));
  seed("module_image", "missing", bound(Bytes().i32(4).text(std::string(4, '\0')).i32(0).i32(1).str("_fnothing").i32(0).i32(0).s));
  seed("module_image", "other_id", bound(ret.s, 1112));
  // The module folder is optional: without a usable one, the built-in seeds above are all that
  // this target gets.
  if (!moduleDir || !fs::is_directory(moduleDir)) return;
  for (const auto& e : fs::directory_iterator(moduleDir))
    if (e.path().extension() == ".tvm") seed("module_image", e.path().stem().string(), bound(fileBytes(e.path().string())));
}

// The cube and the binary scene are written both plain and compressed, so mutations can start in
// the parser's input as well as in the compressed wrapping.
void models() {
  seed("x_file", "text", std::string(x_fixtures::kText));
  seed("x_file", "cube", std::string(x_fixtures::kCube));
  seed("x_file", "quad", std::string(x_fixtures::kQuad));
  seed("x_file", "binary", x_fixtures::binaryScene().b.s);
  const std::string cube = x_fixtures::kCube;
  seed("x_file", "cube_tzip", x_fixtures::compressX(cube, {cube.size() / 3}).image);
  seed("x_file", "binary_bzip", x_fixtures::compressX(x_fixtures::binaryScene().b.s, {40}).image);
  seed("model_3ds", "scene", writer_3ds::file());
  seed("model_3ds", "editor_only", writer_3ds::file(false));
  seed("model_t3d", "model", writer_t3d::model().s);
  seed("md2_file", "shape1", shapeModel(1).bytes());
  seed("md2_file", "shape3", shapeModel(3).bytes());
  seed("bsp_level", "test_level", testLevel().bytes());
}

void images() {
  const auto checker = [](int x, int y) {
    return (x + y) % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 40, 200, 255};
  };
  // Five 24-bit pixels make a row of 15 bytes, which BMP pads to 16, so this seed includes row
  // padding.
  writeBmp24(seedPath("image_file", "checker.bmp"), 5, 3, checker);
  writeBmp24(seedPath("heightmap", "square.bmp"), 8, 8, checker);
  writeBmp24(seedPath("heightmap", "wide.bmp"), 8, 4, checker);
  writePng32(seedPath("image_file", "alpha.png"), 4, 4, {10, 20, 30, 128});
  writePng32(seedPath("heightmap", "flat.png"), 16, 16, {90, 90, 90, 255});
  seed("image_file", "tga15", tga15(3, 2, 0x7C1F));
  using namespace bmp_writer;
  bmp_writer::BmpParts rle4;
  rle4.width = 6, rle4.bits = 4, rle4.compression = kRle4;
  rle4.palette = std::vector<uint32_t>(16, 0x444444);
  // A run of three pixels, then three literal pixels packed into two bytes, then the end mark: 3 +
  // 3 fills the width of 6.
  rle4.data = {3, 0x12, 0, 3, 0x02, 0x10, 0, 1};
  // The first element spells out std::pair because the type of the list is deduced from it and the
  // other braces convert to that. Each image goes to both targets, the BMP reader alone and the
  // general image loader.
  for (const auto& [name, parts] : {std::pair{"v5_argb.bmp", v5Argb()}, {"rle8.bmp", rle8()}, {"rle4.bmp", rle4}}) {
    seed("bmp_file", name, bmpBytes(parts));
    seed("image_file", name, bmpBytes(parts));
  }
}

void sounds() {
  using namespace audio_test;
  writeWav(seedPath("sound_file", "mono16.wav"), 22050, 1, 16, constant(64, 1000));
  writeWav(seedPath("sound_file", "stereo8.wav"), 11025, 2, 8, {10, -10, 20, -20, 30, -30});
  writeOggTone(seedPath("sound_file", "tone.ogg"), 8000, 0.05f, 440);
  writeMp3Tone(seedPath("sound_file", "tone.mp3"), 8000, 0.1f, 440);
  writeRaw(seedPath("sound_file", "data.raw"), {1, 2, 3, 4, 250, 251, 252});
  writeModule(seedPath("song_file", "square.mod"));
  writeMidi(seedPath("song_file", "organ.mid"));
}

void movies() {
  std::string why;
  images_test::MovieSpec spec;
  // A movie that can't be made is reported but does not end the run, so the seeds of the later
  // groups are still written.
  if (!images_test::writeTestMovie(seedPath("movie_file", "silent.avi"), spec, why))
    std::fprintf(stderr, "fuzz_seeds: no movie seed: %s\n", why.c_str());
  spec.sound = true;
  spec.frames = 2;
  images_test::writeTestMovie(seedPath("movie_file", "sound.avi"), spec, why);
}

constexpr uint8_t kInstance[16] = {'f', 'u', 'z', 'z', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// The state a session target sets up, how the bytes are cut, then the frames.
void sessionSeed(const std::string& name, uint8_t state, uint8_t piece, std::initializer_list<std::vector<uint8_t>> frames) {
  // Braces make a string of exactly these two characters, while parentheses would take the first
  // as a repeat count. A state or piece of 0 is kept as a zero byte.
  std::string s{char(state), char(piece)};
  for (const auto& f : frames) s.append(f.begin(), f.end());
  seed("session_frames", name, s);
}

void sessions() {
  const auto hello = Writer(Frame::hello).u32(kStreamMagic).u16(kProtocolVersion).bytes(kInstance, 16).u16(4000).finish();
  const auto rejoin = Writer(Frame::rejoin).u32(kStreamMagic).u16(kProtocolVersion).bytes(kInstance, 16)
                          .u32(6).u16(4001).u16(1).u32(30).name("back").finish();
  const auto create = Writer(Frame::createPlayer).u32(5).name("new player").finish();
  const auto destroy = Writer(Frame::destroyPlayer).u32(11).finish();
  const auto toAll = Writer(Frame::message).u32(11).u32(0).u8(1).bytes("hi", 2).finish();
  const auto toOne = Writer(Frame::message).u32(11).u32(12).u8(0).bytes("yo", 2).finish();
  const auto ping = Writer(Frame::ping).finish();
  sessionSeed("hello", 0, 0, {hello, create, toAll, ping});
  sessionSeed("rejoin", 0, 7, {rejoin, toOne});
  // The destroy frame follows both messages because they name the same player, 11, as their first
  // number.
  sessionSeed("peer", 1, 0, {create, toAll, toOne, destroy, ping});
  // Counts come before their lists: u16(2) is followed by two entries of u32, u32, u16, and u16(1)
  // by one entry of two numbers and a name. Changing an entry list means changing its count.
  const auto welcome = Writer(Frame::welcome).u32(2).u32(1).u32(30).u16(2).u32(1).u32(0).u16(0).u32(2).u32(0).u16(5)
                           .u16(1).u32(25).u32(1).name("host player").finish();
  const auto peerAdded = Writer(Frame::peerAdded).u32(8).u32(0x7F000001).u16(4002).finish();
  const auto playerAdded = Writer(Frame::playerAdded).u32(31).u32(2).u32(9).name("mine").finish();
  const auto fromHost = Writer(Frame::message).u32(20).u32(21).u8(1).bytes("data", 4).finish();
  sessionSeed("welcome", 2, 0, {welcome, peerAdded, playerAdded, fromHost});
  sessionSeed("joined", 3, 3, {peerAdded, playerAdded, fromHost, Writer(Frame::playerRemoved).u32(23).finish(),
                               Writer(Frame::peerRemoved).u32(7).finish(), Writer(Frame::createRefused).u32(9).finish()});
  sessionSeed("host_left", 3, 0, {Writer(Frame::refuse).u8(0).finish()});
  sessionSeed("migrating", 4, 0, {welcome});
  sessionSeed("held", 5, 0, {rejoin, hello});

  auto datagram = [](const std::vector<uint8_t>& d) {
    // The length goes low byte first, as the datagram target reads it: 300 bytes would start with
    // 0x2C, 0x01.
    std::string s{char(d.size()), char(d.size() >> 8)};
    return s + std::string(d.begin(), d.end());
  };
  SessionAnswer answer;
  std::copy(std::begin(kInstance), std::end(kInstance), answer.instance);
  answer.port = 5000;
  answer.name = "a session";
  seed("discovery_datagrams", "query", datagram(encodeQuery()));
  // The same answer appears twice with a query between, so the finder meets a repeated session and
  // a datagram that is no answer.
  seed("discovery_datagrams", "answers", datagram(encodeAnswer(answer)) + datagram(encodeQuery()) + datagram(encodeAnswer(answer)));
}

void streams() {
  // Count, operations (byte, short, int, avail, eof, float, string, line), what the peer sent.
  Bytes b;
  b.u8(8).u8(0).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7);
  // The data follows the operations in order: byte 7, short 300, int -5, float 1.5, a string with
  // its length 5, then a line. The avail and eof operations have no data of their own, and the
  // tail stays unread with mixed line ends.
  b.u8(7).u16(300).i32(-5).f32(1.5f).i32(5).text("hello").text("a line\r\n").text("rest\nof\r\nit");
  seed("socket_stream", "each_read", b.s);
  // One string read whose prefix claims 0x7FFFFFF0 bytes, almost 2 GiB, while only five follow.
  seed("socket_stream", "long_prefix", Bytes().u8(1).u8(6).i32(0x7FFFFFF0).text("short").s);
  seed("socket_stream", "lines", Bytes().u8(0).text("one\r\ntwo\n\rthree").s);
  // The low bits of 0x83 count the three operations that follow, and the high bit sets this seed
  // apart from the stream ones.
  seed("socket_stream", "datagram", Bytes().u8(0x83).u8(2).u8(6).u8(7).i32(6).text("string").text("line\r\n").s);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR [MODULE_DIR]\n");
    return 2;
  }
  // Has to be set before the writers below run, since seedPath builds every path from it.
  root = argv[1];
  modules(argc > 2 ? argv[2] : nullptr);
  models();
  images();
  sounds();
  movies();
  sessions();
  streams();
  return 0;
}
