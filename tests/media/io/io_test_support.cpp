/*
 * Registers the commands of the four modules in one table and surrounds each test with a started
 * runtime, the created modules and a scratch directory. The table is built at the first lookup, so
 * command constants in any test file can be bound while globals are still being initialised.
 * Modules are destroyed in the reverse of their creation order, before the runtime stops.
 */
#include "tests/media/io/io_test_support.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/net/net_sockets.h"

namespace io_test {

namespace {

void linkAll(torva::RegisterCallback reg) {
  stream_link(reg);
  sockets_link(reg);
  filesystem_link(reg);
  bank_link(reg);
}

} // namespace

const torva::test::CommandTable& commands() {
  static const torva::test::CommandTable table(linkAll);
  return table;
}

std::string text(RuntimeString* result) {
  std::string t = result ? result->value : std::string();
  releaseString(result);
  return t;
}

void IoTest::SetUp() {
  startRuntime({.debugFlag = 1});
  // A fatal failure inside startRuntime returns from that function alone, so it has to be asked
  // for before modules are created.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(stream_create());
  ASSERT_TRUE(sockets_create());
  ASSERT_TRUE(filesystem_create());
  ASSERT_TRUE(bank_create());
  std::string pattern = (std::filesystem::temp_directory_path() / "torva_io_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir = pattern;
  startDir = std::filesystem::current_path().string();
}

void IoTest::TearDown() {
  bank_destroy();
  filesystem_destroy();
  sockets_destroy();
  stream_destroy();
  stopRuntime();
  std::error_code ec;
  // The process leaves the scratch directory before it is removed. An empty string means SetUp
  // failed before setting it, and the step is skipped.
  if (!startDir.empty()) std::filesystem::current_path(startDir, ec);
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

void IoTest::writeBytes(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string IoTest::readBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int freePort() {
  platform::net::Socket s = platform::net::Socket::stream();
  platform::net::Endpoint e;
  // Binding to 0 lets the system choose a port, which is then read back; a result of 0 means
  // failure.
  if (!s.bindAny(0) || !s.localName(e)) return 0;
  return e.port;
}

} // namespace io_test
