// Byte-stream commands: integers, floats, strings and lines read from and
// written to any stream (file, TCP or UDP), in the machine's little-endian
// layout; strings carry a 32-bit length prefix, lines end in CR LF.
//
// The streams belong to the file and socket modules; this module only reads
// and writes them.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "media/stream.h"
#include "runtime/errors.h"
#include "runtime/registry.h"
#include "runtime/runtime_string.h"

namespace {

constexpr int kMaxCopyBuffer = 0x100000;
// A length prefix comes from a file or a peer: the text is read in pieces of at
// most this size, so a corrupt or hostile prefix cannot make one huge allocation.
constexpr int kStringPiece = 0x10000;

// Reads up to count bytes into a zeroed value; a short read leaves the rest 0.
template <typename V> V readValue(int stream, int count) {
  V value{};
  if (tvStream* s = checkStream(stream)) s->read(&value, count);
  return value;
}

void writeBytes(int stream, const void* bytes, int count) {
  if (tvStream* s = checkStream(stream)) s->write(bytes, count);
}

// Up to n bytes, read piece by piece until a read falls short.
std::string readText(tvStream& s, int n) {
  std::string text;
  while (static_cast<int>(text.size()) < n) {
    const int want = std::min(n - static_cast<int>(text.size()), kStringPiece);
    const size_t at = text.size();
    text.resize(at + size_t(want));
    const int got = s.read(text.data() + at, want);
    text.resize(at + size_t(got > 0 ? got : 0));
    if (got < want) break;
  }
  return text;
}

// ---- Reading -------------------------------------------------------------------

int Eof(int stream) {
  tvStream* s = checkStream(stream);
  return s ? s->eof() : 0;
}

int ReadAvail(int stream) {
  tvStream* s = checkStream(stream);
  return s ? s->avail() : 0;
}

int ReadByte(int stream) { return readValue<int32_t>(stream, 1); }
int ReadShort(int stream) { return readValue<int32_t>(stream, 2); }
int ReadInt(int stream) { return readValue<int32_t>(stream, 4); }
float ReadFloat(int stream) { return readValue<float>(stream, 4); }

// A length that is negative, or that the stream cannot deliver, gives what
// arrived (nothing for a negative one); memory that cannot be had gives "".
RuntimeString* ReadString(int stream) {
  tvStream* s = checkStream(stream);
  if (!s) return newString();
  int32_t n = 0;
  if (s->read(&n, 4) == 0 || n <= 0) return newString();
  try {
    return newString(readText(*s, n));
  } catch (const std::bad_alloc&) {
    return newString();
  }
}

// Bytes up to a LF (consumed, not returned); every CR is dropped.
RuntimeString* ReadLine(int stream) {
  std::string line;
  if (tvStream* s = checkStream(stream)) {
    char c;
    while (s->read(&c, 1) == 1 && c != '\n')
      if (c != '\r') line += c;
  }
  return newString(std::move(line));
}

// ---- Writing -------------------------------------------------------------------

void WriteByte(int stream, int value) { writeBytes(stream, &value, 1); }
void WriteShort(int stream, int value) { writeBytes(stream, &value, 2); }
// Also "WriteFloat": the float argument's 32 bits arrive in the same stack slot.
void WriteInt(int stream, int value) { writeBytes(stream, &value, 4); }

// Prefix and text (and text and line end) go out in one write, so a socket
// sends them together.
void WriteString(int stream, RuntimeString* string) {
  StringArg text(string);
  const int32_t n = static_cast<int32_t>(text.size());
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &n, 4);
  bytes += text.str();
  writeBytes(stream, bytes.data(), static_cast<int>(bytes.size()));
}

void WriteLine(int stream, RuntimeString* string) {
  StringArg text(string);
  std::string bytes = text.str() + "\r\n";
  writeBytes(stream, bytes.data(), static_cast<int>(bytes.size()));
}

// Copies until the source ends, a read falls short of the buffer, or the
// destination takes fewer bytes than it was given (a closed or failed socket).
// A destination file is not asked for its end: a file being written is always
// at its end.
void CopyStream(int source, int destination, int bufferSize) {
  tvStream* from = checkStream(source);
  tvStream* to = checkStream(destination);
  if (bufferSize < 1 || bufferSize > kMaxCopyBuffer) {
    if (debugMode) raiseRuntimeError("Illegal buffer size");
    if (bufferSize < 1) return; // no read could make progress
  }
  if (!from || !to) return;
  // Left unfilled, so that only what a read brings is touched. From malloc, so
  // that a buffer that cannot be had is a null in every build (the address
  // sanitizer's operator new ends the process instead); the command boundary
  // turns the bad_alloc into the run's memory error.
  std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::malloc(size_t(bufferSize))),
                                                     &std::free);
  if (!buffer) throw std::bad_alloc();
  while (!from->eof()) {
    const int n = from->read(buffer.get(), bufferSize);
    const int written = n > 0 ? to->write(buffer.get(), n) : 0;
    if (n < bufferSize || written < n) break;
  }
}

} // namespace

// ---- Module frame -----------------------------------------------------------------

bool stream_create() { return true; }
bool stream_destroy() { return true; }

void stream_link(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "%Eof%stream", Eof);
  TV_REGISTER(reg, "%ReadAvail%stream", ReadAvail);
  TV_REGISTER(reg, "%ReadByte%stream", ReadByte);
  TV_REGISTER(reg, "%ReadShort%stream", ReadShort);
  TV_REGISTER(reg, "%ReadInt%stream", ReadInt);
  TV_REGISTER(reg, "#ReadFloat%stream", ReadFloat);
  TV_REGISTER(reg, "$ReadString%stream", ReadString);
  TV_REGISTER(reg, "$ReadLine%stream", ReadLine);
  TV_REGISTER(reg, "WriteByte%stream%byte", WriteByte);
  TV_REGISTER(reg, "WriteShort%stream%short", WriteShort);
  TV_REGISTER(reg, "WriteInt%stream%int", WriteInt);
  TV_REGISTER(reg, "WriteFloat%stream#float", WriteInt);
  TV_REGISTER(reg, "WriteString%stream$string", WriteString);
  TV_REGISTER(reg, "WriteLine%stream$string", WriteLine);
  TV_REGISTER(reg, "CopyStream%src_stream%dest_stream%buffer_size=16384", CopyStream);
}
