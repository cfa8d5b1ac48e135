// Program paths: separators and case-insensitive components.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>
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

struct PathCase {
  std::string given, expected;
};

// Each case resolved plainly, then twice in one scope (the second time from
// what the scope remembers): the answers never differ.
void expectResolved(const std::vector<PathCase>& cases) {
  for (const PathCase& c : cases) EXPECT_EQ(resolveProgramPath(c.given), c.expected) << c.given;
  ProgramPathScope scope;
  for (int round = 0; round < 2; ++round)
    for (const PathCase& c : cases) EXPECT_EQ(resolveProgramPath(c.given), c.expected) << "scoped " << c.given;
}

TEST_F(ProgramPath, ResolvesSeparatorsAndCase) {
  const std::string base = root.string();
  const std::string want = base + "/Data/Gfx/Ship.PNG";
  expectResolved({
      {base + "/Data/Gfx/Ship.PNG", want},            // exact
      {base + "\\data\\GFX\\ship.png", want},         // both at once
      {base + "/DATA//gfx/SHIP.png", want},           // doubled separator
      {base + "/data/gfx/new.bmp", base + "/Data/Gfx/new.bmp"}, // file still to be made
      {base + "/nothere/gfx/ship.png", base + "/nothere/gfx/ship.png"},
      {base + "/Data/Gfx/SHIP.png", want},            // only the file's case differs
      {base + "/Data/Gfx/missing.png", base + "/Data/Gfx/missing.png"},
      {base + "/Data/Gfx/Ship.PNG/x", base + "/Data/Gfx/Ship.PNG/x"}, // below a file
      {base + "/Data/Gfx/..", base + "/Data/Gfx/.."},
      {base + "/nothere/gfx/other.png", base + "/nothere/gfx/other.png"}, // below a known miss
      {base + "/nothere/more/ship.png", base + "/nothere/more/ship.png"},
      {base + "/data/Gfx/missing.png", base + "/Data/Gfx/missing.png"},
      {"", ""},
  });
  EXPECT_TRUE(std::ifstream(resolveProgramPath(base + "\\DATA\\gfx\\SHIP.png")).good());
}

TEST_F(ProgramPath, RelativePathsStayRelative) {
  const fs::path old = fs::current_path();
  fs::current_path(root);
  expectResolved({
      {"data\\gfx\\SHIP.png", "Data/Gfx/Ship.PNG"},
      {"./DATA/Gfx/", "./Data/Gfx/"},
      {"Data/Gfx/ship.png", "Data/Gfx/Ship.PNG"},
      {"Data/Gfx/other.png", "Data/Gfx/other.png"},
      {"SHIP.png", "SHIP.png"},
  });
  fs::current_path(old);
}

// A scope remembers nothing past its end: a file made after it, in a folder
// it read, and a folder made where it found none, are found by the next one.
TEST_F(ProgramPath, ChangesBetweenScopesAreSeen) {
  const std::string base = root.string();
  {
    ProgramPathScope scope;
    EXPECT_EQ(resolveProgramPath(base + "/data/gfx/later.png"), base + "/Data/Gfx/later.png");
    { ProgramPathScope inner; } // shares the outer memory and ends without ending it
    EXPECT_EQ(resolveProgramPath(base + "/sounds/boom.wav"), base + "/sounds/boom.wav");
  }
  std::ofstream(root / "Data" / "Gfx" / "Later.PNG") << "x";
  fs::create_directories(root / "Sounds");
  std::ofstream(root / "Sounds" / "Boom.WAV") << "x";
  ProgramPathScope scope;
  EXPECT_EQ(resolveProgramPath(base + "/data/gfx/later.png"), base + "/Data/Gfx/Later.PNG");
  EXPECT_EQ(resolveProgramPath(base + "/sounds/boom.wav"), base + "/Sounds/Boom.WAV");
}
