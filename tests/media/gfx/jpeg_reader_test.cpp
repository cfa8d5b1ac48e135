// JPEG files read by libjpeg straight to 32 bits give the very pixels FreeImage
// gives for them (decoded, then widened to 32 bits), over files written here in
// every sampling, progressive and grey, of sizes that leave partial blocks, and
// over the JPEG files of Debian's packages where they are installed. Files our
// reader declines (cut short) still load, through FreeImage.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "image_fixtures.h"
#include "platform/codecs/image_file.h"

namespace fs = std::filesystem;

namespace {

// What FreeImage makes of the file with its default settings, at 32 bits.
FIBITMAP* freeImage32(const std::string& path) {
  FIBITMAP* decoded = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
  if (!decoded) return nullptr;
  FIBITMAP* wide = FreeImage_ConvertTo32Bits(decoded);
  FreeImage_Unload(decoded);
  return wide;
}

void expectSamePixels(const std::string& path) {
  SCOPED_TRACE(path);
  FIBITMAP* want = freeImage32(path);
  ASSERT_NE(want, nullptr);
  std::unique_ptr<platform::ImageFile> got = platform::ImageFile::load(path);
  ASSERT_NE(got, nullptr);
  const int w = int(FreeImage_GetWidth(want)), h = int(FreeImage_GetHeight(want));
  ASSERT_EQ(got->width(), w);
  ASSERT_EQ(got->height(), h);
  EXPECT_FALSE(got->hasAlpha());
  for (int y = 0; y < h; ++y)
    ASSERT_EQ(std::memcmp(got->bits() + ptrdiff_t(y) * got->pitch(), FreeImage_GetScanLine(want, y), size_t(w) * 4), 0)
        << "row " << y;
  FreeImage_Unload(want);
}

} // namespace

TEST(JpegReader, PixelsMatchFreeImage) {
  FreeImage_Initialise(FALSE);
  const fs::path dir = fs::temp_directory_path() / ("torva_jpeg_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* name;
    int width, height, bpp, flags;
  };
  const Case cases[] = {
      {"s444", 40, 24, 24, JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_444},
      {"s422", 37, 23, 24, JPEG_QUALITYGOOD | JPEG_SUBSAMPLING_422},
      {"s420", 101, 67, 24, JPEG_QUALITYNORMAL | JPEG_SUBSAMPLING_420},
      {"s411", 53, 9, 24, JPEG_QUALITYAVERAGE | JPEG_SUBSAMPLING_411},
      {"progressive", 65, 33, 24, JPEG_PROGRESSIVE | JPEG_SUBSAMPLING_420},
      {"grey", 31, 17, 8, JPEG_QUALITYGOOD},
      {"grey-progressive", 16, 1, 8, JPEG_PROGRESSIVE},
      {"single", 1, 1, 24, 0},
  };
  for (const Case& c : cases) {
    const std::string path = (dir / (std::string(c.name) + ".jpg")).string();
    ASSERT_TRUE(writeJpeg(path, c.width, c.height, c.bpp, c.flags)) << c.name;
    expectSamePixels(path);
  }

  // Cut short: libjpeg warns, and the file is left to FreeImage.
  std::vector<char> bytes(fs::file_size(dir / "s420.jpg"));
  {
    std::FILE* f = std::fopen((dir / "s420.jpg").c_str(), "rb");
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    f = std::fopen((dir / "cut.jpg").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size() * 2 / 3, f);
    std::fclose(f);
  }
  expectSamePixels((dir / "cut.jpg").string());

  // Debian's own JPEG files, where installed.
  for (const char* folder : {"/usr/share/assimp/models/3DS", "/usr/share/assimp/models/MD2"}) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
      std::string ext = e.path().extension().string();
      for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (ext == ".jpg" || ext == ".jpeg") expectSamePixels(e.path().string());
    }
  }
  fs::remove_all(dir);
}
