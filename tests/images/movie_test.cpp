// Movies: the decoder over every display layout and the movie's sound, and the
// movie commands drawing frame by frame at the movie's size or stretched, never
// clipped by the buffer's viewport, ending, and closing with the display. The
// movies are written by the test itself; without an encoder the tests skip.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "media/audio.h"
#include "media/graphics_device.h"
#include "media/pixel_format.h"
#include "platform/audio_output.h"
#include "platform/movie_decoder.h"
#include "tests/graphics2d/image_fixtures.h"
#include "tests/images/image_fixture.h"
#include "tests/images/movie_maker.h"
#include "tests/support/run_module.h"

namespace {

using images_test::arg;
using images_test::command;
using images_test::MovieSpec;
using images_test::movieColor;

// Exercises movie playback at two levels: the platform decoder used directly, and the program
// commands that reach it through integer handles. Before a test, the fixture writes a small movie
// whose pixels can be computed from frame and position, so tests compare what was decoded or drawn
// with movieColor. The command wrappers open a movie, draw from it until a draw returns 0, and
// close it. Tests of release and sound follow a movie's other resources, its frame canvas and its
// voice on the mixer, and expect these to go when the movie is closed.
class MovieTest : public images_test::ImageTest {
protected:
  void SetUp() override {
    ImageTest::SetUp();
    path = tempPath("movie.avi");
    std::string why;
    // Skipping inside SetUp also keeps the test body from running, so no test meets a path without
    // a movie behind it.
    if (!images_test::writeTestMovie(path, spec, why)) GTEST_SKIP() << "no movie can be written here: " << why;
  }

  int openMovie(const std::string& file) { return command<int(RuntimeString*)>("OpenMovie")(arg(file)); }
  // Leaving w and h at -1 draws the movie at its own size; a caller that passes both gets it
  // stretched.
  int drawMovie(int movie, int x, int y, int w = -1, int h = -1) {
    return command<int(int, int, int, int, int)>("DrawMovie")(movie, x, y, w, h);
  }
  int movieWidth(int movie) { return command<int(int)>("MovieWidth")(movie); }
  int moviePlaying(int movie) { return command<int(int)>("MoviePlaying")(movie); }
  void closeMovie(int movie) { command<void(int)>("CloseMovie")(movie); }

  MovieSpec spec;
  std::string path;
};

TEST_F(MovieTest, TheDecoderWritesEveryDisplayLayout) {
  for (const platform::PixelLayout& layout :
       {platform::kR5G6B5, platform::kX1R5G5B5, platform::kR8G8B8, platform::kX8R8G8B8}) {
    SCOPED_TRACE(layout.bitCount);
    // A decoder is used up once it has reached the end, so every layout starts with a freshly
    // opened one.
    std::unique_ptr<platform::MovieDecoder> d = platform::MovieDecoder::open(path);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->width(), spec.width);
    const PixelFormat format(layout);
    // Rows are packed without padding: the 16-pixel movie has a pitch of 32 bytes in a 16-bit
    // layout and 48 in the 24-bit one.
    const int pitch = spec.width * layout.bytesPerPixel();
    std::vector<uint8_t> pixels(size_t(pitch * spec.height));
    for (int frame = 0; frame < spec.frames; ++frame) {
      ASSERT_TRUE(d->nextFrame(pixels.data(), pitch, layout));
      // Only the top row is read, since the pixel offset has no pitch in it; the two columns are
      // the leftmost and the rightmost, where a wrong pixel size would show.
      for (int x : {0, spec.width - 1}) {
        const uint32_t got = format.readPixel(&pixels[size_t(x * layout.bytesPerPixel())]);
        // The expected colour goes through the format and back, so it has lost the same low bits
        // as a stored pixel. Comparing with the plain movieColor would fail in the 16-bit layouts.
        const uint32_t want = format.toARGB(format.fromARGB(0xFF000000u | movieColor(spec, frame, x, 0)));
        // 16-bit pixels may round up where the format's conversion truncates.
        const int step = layout.bitCount == 16 ? 8 : 0;
        // The shifts pick blue, green and red. The top byte is left out because these layouts
        // carry no alpha.
        for (int shift : {0, 8, 16})
          EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), step) << frame << "," << x << " bits " << shift;
      }
    }
    // After the last frame the decoder reports the end by returning false.
    EXPECT_FALSE(d->nextFrame(pixels.data(), pitch, layout));
  }
  // This decoder still has its frames ahead of it, so the refusal below comes from the layout and
  // not from the end of the movie.
  std::unique_ptr<platform::MovieDecoder> d = platform::MovieDecoder::open(path);
  std::vector<uint8_t> pixels(size_t(spec.width * spec.height * 2));
  EXPECT_FALSE(d->nextFrame(pixels.data(), spec.width * 2, platform::kA4R4G4B4));
  EXPECT_EQ(d->openSound(), nullptr); // no sound in this one
}

TEST_F(MovieTest, DrawMovieShowsOneFrameACallAtItsOwnSizeThenEnds) {
  graphics(64, 48, 0, 2);
  const int movie = openMovie(path);
  ASSERT_NE(movie, 0);
  EXPECT_EQ(movieWidth(movie), 16);
  EXPECT_EQ(command<int(int)>("MovieHeight")(movie), 8);
  EXPECT_EQ(moviePlaying(movie), 1);
  // At (10, 5) a 16 by 8 movie covers x 10 to 25 and y 5 to 12. The checks take its two opposite
  // corners and the first pixels beyond the right and bottom edges.
  for (int frame = 0; frame < spec.frames; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(drawMovie(movie, 10, 5), 1);
    EXPECT_EQ(pixel(10, 5), movieColor(spec, frame, 0, 0));
    EXPECT_EQ(pixel(25, 12), movieColor(spec, frame, 15, 7));
    EXPECT_EQ(pixel(26, 12), 0u);
    EXPECT_EQ(pixel(25, 13), 0u);
  }
  // The draw after the last frame returns 0 and leaves the buffer alone, hence the other position:
  // anything drawn at (30, 30) would show on black.
  EXPECT_EQ(drawMovie(movie, 30, 30), 0);
  EXPECT_EQ(pixel(30, 30), 0u);
  EXPECT_EQ(moviePlaying(movie), 0);
  EXPECT_EQ(drawMovie(movie, 10, 5), 0);
  // Ending does not erase: the last frame stays where it was drawn.
  EXPECT_EQ(pixel(10, 5), movieColor(spec, spec.frames - 1, 0, 0));
}

TEST_F(MovieTest, AGivenSizeStretchesAndNeitherOriginNorViewportApply) {
  graphics(64, 48, 0, 2);
  const int movie = openMovie(path);
  command<void(int, int)>("Origin")(5, 5);
  command<void(int, int, int, int)>("Viewport")(0, 0, 4, 4);
  // 32 by 16 doubles each side, so a target pixel shows the source pixel at half its coordinates:
  // (15, 15) shows (7, 7) and (16, 0) shows (8, 0). With the origin applied the picture would
  // start at (5, 5), and with the viewport applied it would stop after 4 pixels.
  ASSERT_EQ(drawMovie(movie, 0, 0, 32, 16), 1);
  EXPECT_EQ(frontPixel(0, 0), movieColor(spec, 0, 0, 0));
  EXPECT_EQ(frontPixel(15, 15), movieColor(spec, 0, 7, 7));
  EXPECT_EQ(frontPixel(16, 0), movieColor(spec, 0, 8, 0));
  EXPECT_EQ(frontPixel(31, 15), movieColor(spec, 0, 15, 7));
  EXPECT_EQ(frontPixel(32, 0), 0u);
  // A rectangle that leaves the buffer draws nothing, but the frame is used up.
  ASSERT_EQ(drawMovie(movie, 56, 44), 1);
  // The movie would have reached x 72 and y 52 in a 64 by 48 buffer. This pixel lies in the part
  // that would fit, so it tells drawing nothing from drawing a clipped picture.
  EXPECT_EQ(frontPixel(60, 46), 0u);
  EXPECT_EQ(drawMovie(movie, -1, 0), 1);
  // The three draws above used up the three frames, the two that showed nothing included.
  EXPECT_EQ(drawMovie(movie, 0, 0), 0);
}

TEST_F(MovieTest, FilesWithoutVideoAndUnknownHandlesGiveNothing) {
  const std::string text = tempPath("not_a_movie.avi");
  FILE* f = std::fopen(text.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("this is no movie at all, only a few words of text\n", f);
  std::fclose(f);
  EXPECT_EQ(openMovie(text), 0);
  EXPECT_EQ(openMovie(tempPath("missing.avi")), 0);
  EXPECT_EQ(openMovie("http://127.0.0.1:9/movie.avi"), 0);
  // Movie handles are not checked for the program, but are never followed.
  for (int debugFlag : {1, 0}) {
    // The runtime is restarted so that the unknown handle is tried with and without the debug
    // flag; the events are cleared afterwards so that those of the start don't count.
    stop();
    start(debugFlag);
    debugger.events.clear();
    EXPECT_EQ(movieWidth(12345), 0);
    EXPECT_EQ(moviePlaying(12345), 0);
    EXPECT_EQ(drawMovie(12345, 0, 0), 0);
    closeMovie(12345);
    EXPECT_TRUE(debugger.events.empty());
  }
}

// A file whose only picture is a still image is no movie, whatever its name;
// a movie of one frame still is one.
TEST_F(MovieTest, StillPicturesAreNoMovies) {
  struct Case {
    const char* file;
    std::function<void(const std::string&)> write;
    bool movie;
  } cases[] = {
      {"still.png", [](const std::string& p) { writePng32(p, 4, 4, {10, 20, 30, 255}); }, false},
      {"still.tga", [](const std::string& p) { writeFile(p, tga15(4, 4, 0x7C00)); }, false},
      {"still.bmp",
       [](const std::string& p) { writeBmp24(p, 4, 4, [](int, int) { return Rgba{1, 2, 3, 0}; }); }, false},
      {"png_named.avi", [](const std::string& p) { writePng32(p, 4, 4, {10, 20, 30, 255}); }, false},
      {"one_frame.avi",
       [](const std::string& p) {
         MovieSpec one;
         one.frames = 1;
         std::string why;
         // A failed ASSERT here leaves just the lambda; the test goes on and fails again when the
         // file doesn't open.
         ASSERT_TRUE(images_test::writeTestMovie(p, one, why)) << why;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = tempPath(c.file);
    c.write(file);
    const int movie = openMovie(file);
    EXPECT_EQ(movie != 0, c.movie);
    if (movie) {
      EXPECT_EQ(drawMovie(movie, 0, 0), 1);
      EXPECT_EQ(drawMovie(movie, 0, 0), 0);
      closeMovie(movie);
    }
  }
}

TEST_F(MovieTest, CloseMovieAndADisplayChangeFreeTheMovie) {
  // The baseline is taken before opening, so a canvas left behind by either way of closing shows
  // up as a higher count.
  const size_t canvases = canvasCount();
  int movie = openMovie(path);
  ASSERT_NE(movie, 0);
  EXPECT_EQ(canvasCount(), canvases + 1); // its frame canvas
  closeMovie(movie);
  EXPECT_EQ(canvasCount(), canvases);
  EXPECT_EQ(movieWidth(movie), 0);
  movie = openMovie(path);
  // Changing the display frees the movie without a CloseMovie: its handle gives width 0 and its
  // canvas is gone.
  graphics(64, 48, 0, 2);
  EXPECT_EQ(movieWidth(movie), 0);
  EXPECT_EQ(canvasCount(), canvases);
}

// An output that never pulls: the test renders the mixer itself.
struct SilentOutput : platform::AudioOutput {};

TEST_F(MovieTest, TheSoundPlaysOnTheMixerFromOpeningToClosing) {
  MovieSpec withSound = spec;
  withSound.sound = true;
  const std::string soundPath = tempPath("sound.avi");
  std::string why;
  ASSERT_TRUE(images_test::writeTestMovie(soundPath, withSound, why)) << why;
  // The sound reads in blocks of any size, the same samples to the end.
  std::unique_ptr<platform::SoundDecoder> sound = platform::MovieDecoder::open(soundPath)->openSound();
  // The movie decoder was a temporary and is already destroyed here, so the sound decoder has to
  // work without it.
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->rate(), 22050);
  EXPECT_EQ(sound->channels(), 1);
  std::vector<int16_t> samples;
  // The sizes ask for more than there is: after 1, 7 and 1000 samples, 1638 of the 2646 remain,
  // and the last block returns that shorter count. Only the n samples actually read are appended.
  for (size_t block : {1, 7, 1000, 100000}) {
    std::vector<int16_t> part(block);
    const size_t n = sound->read(part.data(), block);
    samples.insert(samples.end(), part.begin(), part.begin() + ptrdiff_t(n));
  }
  EXPECT_EQ(sound->read(samples.data(), 1), 0u);
  ASSERT_EQ(samples.size(), size_t(3 * 22050 / 25));
  // The sound is a square wave that changes sign every 25 samples, starting low: samples 0 to 24
  // are -8000 and 25 to 49 are 8000. A sample lost or repeated between blocks would shift the
  // pattern.
  for (size_t i = 0; i < samples.size(); ++i)
    ASSERT_EQ(samples[i], (i / 25) % 2 ? 8000 : -8000) << "sample " << i;

  // The opener is in place just for the openAudio call, so this audio gets the silent output and
  // later ones don't.
  platform::setAudioOutputOpener([](platform::AudioMixer&) { return std::make_unique<SilentOutput>(); });
  Audio* audio = runtime->openAudio(0);
  platform::setAudioOutputOpener(nullptr);
  ASSERT_NE(audio, nullptr);
  // Renders the next 512 stereo frames, two floats a frame, and returns the largest magnitude.
  // Rendering moves the sound on, so two calls hear different stretches of it.
  auto loudest = [&] {
    std::vector<float> out(2 * 512);
    audio->mixer().render(out.data(), 512);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::abs(v));
    return peak;
  };
  const int movie = openMovie(soundPath);
  ASSERT_NE(movie, 0);
  // An amplitude of 8000 is about 0.24 of full scale, so 0.1 leaves room for the mixer's gain
  // while still ruling out silence.
  EXPECT_GT(loudest(), 0.1f);
  closeMovie(movie);
  EXPECT_EQ(loudest(), 0.0f);
  // A movie still open when the audio closes first is closed without it.
  ASSERT_NE(openMovie(soundPath), 0);
  runtime->closeAudio(audio);
}

} // namespace
