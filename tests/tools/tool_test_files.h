// File helpers for the module tool tests: whole-file reads and writes and a
// scratch directory removed at the end of each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tooltest {

// A stream failure is reported through gtest: readBytes uses a non-fatal check and so still
// returns, with an empty vector for a file that did not open, while writeBytes uses a fatal one.
// Tests derive from ScratchDir and build paths with file(), which is meaningful between SetUp and
// TearDown.
inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(out) << "cannot write " << path;
}

class ScratchDir : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id separates concurrent test processes and the counter separates tests within
    // one: the second test of process 4711 gets torva-tools-4711-2.
    static int made = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("torva-tools-" + std::to_string(getpid()) + "-" + std::to_string(++made));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path file(const std::string& name) const { return dir_ / name; }

private:
  std::filesystem::path dir_;
};

} // namespace tooltest
