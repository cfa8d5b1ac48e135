// Program paths: separators and case-insensitive components.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/system/program_path.h"

namespace fs = std::filesystem;

class ProgramPath : public ::testing::Test {
protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("torva_paths_" + std::to_string(::getpid()));
    fs::create_directories(root / "Data" / "Gfx");
    std::ofstream(root / "Data" / "Gfx" / "Ship.PNG") << "x";
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(ProgramPath, ResolvesSeparatorsAndCase) {
  const std::string base = root.string();
  const std::string want = base + "/Data/Gfx/Ship.PNG";
  struct Case {
    std::string given, expected;
  } cases[] = {
      {base + "/Data/Gfx/Ship.PNG", want},            // exact
      {base + "\\data\\GFX\\ship.png", want},         // both at once
      {base + "/DATA//gfx/SHIP.png", want},           // doubled separator
      {base + "/data/gfx/new.bmp", base + "/Data/Gfx/new.bmp"}, // file still to be made
      {base + "/nothere/gfx/ship.png", base + "/nothere/gfx/ship.png"},
      {base + "/Data/Gfx/SHIP.png", want},            // only the file's case differs
      {base + "/Data/Gfx/missing.png", base + "/Data/Gfx/missing.png"},
      {base + "/Data/Gfx/Ship.PNG/x", base + "/Data/Gfx/Ship.PNG/x"}, // below a file
      {base + "/Data/Gfx/..", base + "/Data/Gfx/.."},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveProgramPath(c.given), c.expected) << c.given;
  EXPECT_TRUE(std::ifstream(resolveProgramPath(base + "\\DATA\\gfx\\SHIP.png")).good());
}

TEST_F(ProgramPath, RelativePathsStayRelative) {
  const fs::path old = fs::current_path();
  fs::current_path(root);
  EXPECT_EQ(resolveProgramPath("data\\gfx\\SHIP.png"), "Data/Gfx/Ship.PNG");
  EXPECT_EQ(resolveProgramPath("./DATA/Gfx/"), "./Data/Gfx/");
  EXPECT_EQ(resolveProgramPath("Data/Gfx/ship.png"), "Data/Gfx/Ship.PNG");
  EXPECT_EQ(resolveProgramPath("SHIP.png"), "SHIP.png");
  fs::current_path(old);
}
