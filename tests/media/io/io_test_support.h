// Shared set-up of the I/O tests: a platform runtime, the language support (for
// strings) and the stream, file, bank and socket modules created as a run
// creates them; the four modules' commands by signature; a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"
#include "tests/runtime/lang/language_fixture.h"
#include "tests/support/run_module.h"
#include "tests/support/runtime_fixture.h"

namespace io_test {

// The commands of the stream, file, bank and socket modules.
const torva::test::CommandTable& commands();

// The command registered under the signature, as a callable of type F.
template <typename F> F* command(const std::string& signature) {
  return reinterpret_cast<F*>(commands().address(signature));
}

// The stream commands, which files, sockets and banks all use.
namespace stream_commands {
inline const auto Eof = command<int(int)>("%Eof%stream");
inline const auto ReadAvail = command<int(int)>("%ReadAvail%stream");
inline const auto ReadByte = command<int(int)>("%ReadByte%stream");
inline const auto ReadShort = command<int(int)>("%ReadShort%stream");
inline const auto ReadInt = command<int(int)>("%ReadInt%stream");
inline const auto ReadFloat = command<float(int)>("#ReadFloat%stream");
inline const auto ReadString = command<RuntimeString*(int)>("$ReadString%stream");
inline const auto ReadLine = command<RuntimeString*(int)>("$ReadLine%stream");
inline const auto WriteByte = command<void(int, int)>("WriteByte%stream%byte");
inline const auto WriteShort = command<void(int, int)>("WriteShort%stream%short");
inline const auto WriteInt = command<void(int, int)>("WriteInt%stream%int");
inline const auto WriteFloat = command<void(int, float)>("WriteFloat%stream#float");
inline const auto WriteString = command<void(int, RuntimeString*)>("WriteString%stream$string");
inline const auto WriteLine = command<void(int, RuntimeString*)>("WriteLine%stream$string");
inline const auto CopyStream =
    command<void(int, int, int)>("CopyStream%src_stream%dest_stream%buffer_size=16384");
} // namespace stream_commands

// A string argument as compiled code passes one (the command releases it).
inline RuntimeString* arg(const std::string& text) { return newString(text); }
// A string result's text; the result is released.
std::string text(RuntimeString* result);

// The message of the runtime error the call raises; "" when it raises none,
// "(stop)" for a stop without a message.
template <typename F> std::string errorOf(F&& call) {
  try {
    call();
  } catch (const tvEx& e) {
    return e.message ? e.message : "(stop)";
  }
  return "";
}

class IoTest : public torva::test::RuntimeFixture {
protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh path inside the scratch directory.
  std::string path(const std::string& name) const { return dir + "/" + name; }
  static void writeBytes(const std::string& file, const std::string& bytes);
  static std::string readBytes(const std::string& file);

  std::string dir; // removed with everything in it
  std::string startDir; // the working directory, restored afterwards
};

// A port on which nothing listens right now.
int freePort();

} // namespace io_test
