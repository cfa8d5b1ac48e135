// The resource trailer: binding into a copy of an executable and reading back,
// and damaged or missing trailers read as no resource.
#include "platform/system/module_resource.h"
#include "tool_test_files.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>

namespace {

using tooltest::readBytes;
using tooltest::writeBytes;
using Bytes = std::vector<uint8_t>;
using platform::bindResource;
using platform::kProgramModuleResource;
using platform::loadResource;

// Bytes that follow the resource at the end of the file. The cases below rely on two of its
// fields: the resource's size, four bytes that start 12 before the end, and the magic in the last
// eight.
constexpr size_t kTrailer = 16;

class ModuleResource : public tooltest::ScratchDir {
protected:
  void SetUp() override {
    ScratchDir::SetUp();
    exe_ = file("runtime");
    std::filesystem::copy_file("/bin/true", exe_);
    // An unusual mode, so that a bound copy created with default permissions would be noticed.
    ASSERT_EQ(chmod(exe_.c_str(), 0751), 0);
    exeSize_ = std::filesystem::file_size(exe_);
  }

  std::filesystem::path exe_;
  uintmax_t exeSize_ = 0;
};

TEST_F(ModuleResource, BindsIntoACopyAndReadsBack) {
  // The zero bytes inside show that the length comes from the stored size and not from a
  // terminator. Bound, these 9 bytes make the file 9 + 16 = 25 bytes longer.
  const Bytes module = {0x10, 0, 0, 0, 'c', 'o', 'd', 'e', 0};
  const auto bound = file("bound");
  std::string error;
  ASSERT_TRUE(bindResource(exe_, bound, kProgramModuleResource, module, error)) << error;

  EXPECT_EQ(std::filesystem::file_size(bound), exeSize_ + module.size() + kTrailer);
  struct stat st {};
  ASSERT_EQ(stat(bound.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(std::system(bound.c_str()), 0) << "the bound copy must still run";

  Bytes out;
  ASSERT_TRUE(loadResource(kProgramModuleResource, out, bound));
  EXPECT_EQ(out, module);
  EXPECT_FALSE(loadResource(kProgramModuleResource + 1, out, bound));

  // Binding into an executable that already carries a resource replaces it.
  const Bytes other(1000, 0xAB);
  const auto rebound = file("rebound");
  ASSERT_TRUE(bindResource(bound, rebound, kProgramModuleResource, other, error)) << error;
  // Counted from the plain executable, not from `bound`: the first resource and its trailer must
  // be gone, not buried under the new one.
  EXPECT_EQ(std::filesystem::file_size(rebound), exeSize_ + other.size() + kTrailer);
  ASSERT_TRUE(loadResource(kProgramModuleResource, out, rebound));
  EXPECT_EQ(out, other);

  // An empty resource is still a resource.
  ASSERT_TRUE(bindResource(exe_, rebound, kProgramModuleResource, {}, error)) << error;
  // Filled beforehand, so that an empty result shows that loading replaced the contents.
  out = {1};
  ASSERT_TRUE(loadResource(kProgramModuleResource, out, rebound));
  EXPECT_TRUE(out.empty());
}

TEST_F(ModuleResource, RunningExecutableWithoutTrailerHasNone) {
  Bytes out;
  // Without a path the resource is looked for in the running program, here the test itself.
  EXPECT_FALSE(loadResource(kProgramModuleResource, out));
}

TEST_F(ModuleResource, DamagedOrMissingTrailerIsNoResource) {
  const auto bound = file("bound");
  std::string error;
  ASSERT_TRUE(bindResource(exe_, bound, kProgramModuleResource, Bytes(64, 7), error)) << error;
  const Bytes good = readBytes(bound);
  // Writes the size field lowest byte first: 0x140 is stored as 40 01 00 00.
  auto setSize = [](Bytes& b, uint32_t size) {
    for (int i = 0; i < 4; ++i)
      b[b.size() - 12 + i] = uint8_t(size >> (8 * i));
  };

  // The size limit is tested from both sides. A resource of b.size() - 16 bytes starts at byte 0
  // and is found; one byte more would start before the file. 0xFFFFFFF0 + 16 is 0 in 32 bits, so a
  // check that adds in that width would let it pass.
  const struct {
    const char* what;
    std::function<void(Bytes&)> edit;
    bool found;
  } cases[] = {
      {"intact", [](Bytes&) {}, true},
      {"resource as large as the file allows",
       [&](Bytes& b) { setSize(b, uint32_t(b.size() - kTrailer)); }, true},
      {"no trailer", [&](Bytes& b) { b.erase(b.end() - 64 - kTrailer, b.end()); }, false},
      {"empty file", [](Bytes& b) { b.clear(); }, false},
      {"only the magic", [](Bytes& b) { b.erase(b.begin(), b.end() - 8); }, false},
      {"last byte cut", [](Bytes& b) { b.pop_back(); }, false},
      {"damaged magic", [](Bytes& b) { b.back() ^= 1; }, false},
      {"size one past the start of the file",
       [&](Bytes& b) { setSize(b, uint32_t(b.size() - kTrailer + 1)); }, false},
      {"size far beyond the file", [&](Bytes& b) { setSize(b, 0xFFFFFFF0u); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = good;
    c.edit(damaged);
    writeBytes(file("damaged"), damaged);
    Bytes out;
    EXPECT_EQ(loadResource(kProgramModuleResource, out, file("damaged")), c.found);
  }
  Bytes out;
  EXPECT_FALSE(loadResource(kProgramModuleResource, out, file("missing")));
}

TEST_F(ModuleResource, BindFailuresAreReported) {
  std::string error;
  EXPECT_FALSE(bindResource(file("missing"), file("out"), kProgramModuleResource, {1}, error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  // Cleared so that the next check cannot be met by the previous message.
  error.clear();
  const auto unwritable = file("no-such-dir") / "out";
  EXPECT_FALSE(bindResource(exe_, unwritable, kProgramModuleResource, {1}, error));
  EXPECT_NE(error.find(unwritable.string()), std::string::npos) << error;
  // A failed bind must not create the missing directory on its way.
  EXPECT_FALSE(std::filesystem::exists(file("no-such-dir")));
}

} // namespace
