// Canvases loaded while their files decode ahead on workers are the canvases
// loaded one at a time: same sizes, flags and pixels, over a table of image
// files and canvas flags, missing and damaged files included.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "image_fixtures.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/image_decode_ahead.h"

namespace fs = std::filesystem;

namespace {

// Every pixel of the canvas and of its surface's pitch as ARGB, row by row.
std::vector<uint32_t> pixelsOf(Canvas& c) {
  std::vector<uint32_t> out;
  c.lock();
  for (int y = 0; y < c.getHeight(); ++y)
    for (int x = 0; x < c.getWidth(); ++x) out.push_back(c.getPixelFast(x, y));
  c.unlock();
  return out;
}

} // namespace

TEST(ImageDecodeAhead, CanvasesMatchThoseLoadedOneAtATime) {
  const fs::path dir = fs::temp_directory_path() / ("torva_ahead_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  FreeImage_Initialise(FALSE);
  const std::string bmp = (dir / "picture.bmp").string(), png = (dir / "alpha.png").string();
  const std::string jpeg = (dir / "photo.jpg").string(), grey = (dir / "grey.jpg").string();
  const std::string tga = (dir / "plain.tga").string(), cut = (dir / "cut.jpg").string();
  writeBmp24(bmp, 19, 7, [](int x, int row) { return Rgba{uint8_t(x * 13), uint8_t(row * 30), 0, 0}; });
  writePng32(png, 9, 5, {200, 10, 60, 90});
  ASSERT_TRUE(writeJpeg(jpeg, 70, 41, 24, JPEG_SUBSAMPLING_420));
  ASSERT_TRUE(writeJpeg(grey, 33, 16, 8, JPEG_PROGRESSIVE));
  writeFile(tga, tga15(6, 3, 0x7C00));
  writeFile(cut, {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
  const std::string missing = (dir / "missing.png").string();

  const int texture = kCanvasManagedTexture | kCanvasColorTexture | kCanvasMipmapped;
  const int flagSets[] = {texture, texture | kCanvasAlphaTexture, texture | kCanvasMaskedTexture,
                          kCanvasSystemMemory, kCanvasSystemARGB | kCanvasAlphaTexture};
  const std::string files[] = {bmp, png, jpeg, grey, tga, cut, missing, jpeg};
  for (int flags : flagSets) {
    SCOPED_TRACE(::testing::Message() << "flags " << flags);
    GraphicsDevice device(nullptr, std::make_unique<platform::NullDisplay>(64, 48));
    std::vector<Canvas*> alone, ahead;
    for (const std::string& f : files) alone.push_back(device.loadCanvas(f, flags));
    int queued = 0;
    {
      ImageDecodeAhead decode(device);
      for (const std::string& f : files) queued += decode.add(f, flags);
      for (const std::string& f : files) ahead.push_back(device.loadCanvas(f, flags));
      EXPECT_EQ(decode.taken(), queued);
    }
    EXPECT_EQ(queued, 7); // every name that is a file
    for (size_t i = 0; i < alone.size(); ++i) {
      SCOPED_TRACE(files[i]);
      ASSERT_EQ(alone[i] == nullptr, ahead[i] == nullptr);
      if (!alone[i]) continue;
      EXPECT_EQ(ahead[i]->getWidth(), alone[i]->getWidth());
      EXPECT_EQ(ahead[i]->getHeight(), alone[i]->getHeight());
      EXPECT_EQ(ahead[i]->getFlags(), alone[i]->getFlags());
      EXPECT_EQ(pixelsOf(*ahead[i]), pixelsOf(*alone[i]));
    }
  }

  // Canvases for video memory are loaded as ever, not ahead.
  GraphicsDevice device(nullptr, std::make_unique<platform::NullDisplay>(64, 48));
  ImageDecodeAhead decode(device);
  EXPECT_FALSE(decode.add(bmp, 0));
  EXPECT_NE(device.loadCanvas(bmp, 0), nullptr);
  EXPECT_EQ(decode.taken(), 0);
  fs::remove_all(dir);
}
