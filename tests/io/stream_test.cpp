// Stream commands over an in-memory stream: the byte layouts of every form,
// lines and their CRs, length prefixes that lie, CopyStream's reads, and the
// handle checks in both modes.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "media/handle_set.h"
#include "media/stream.h"
#include "tests/io/io_test_support.h"
#include "tests/support/address_space_limit.h"

namespace {

using io_test::arg;
using io_test::command;
using io_test::errorOf;
using io_test::text;
using namespace io_test::stream_commands;

// Reads from its input, appends to its output, and records every read's result.
struct MemoryStream : tvStream {
  std::string in, out;
  // Must stay at or below in.size(), or the unsigned subtraction in read and avail would wrap. A
  // test that replaces in with shorter data has to set it back.
  size_t pos = 0;
  int writeLimit = -1; // bytes it takes in all; -1 any number
  std::vector<int> reads;

  int read(void* buffer, int count) override {
    // A read near the end returns what is left, and 0 at the end; it is not an error.
    const int n = static_cast<int>(std::min(size_t(count), in.size() - pos));
    std::memcpy(buffer, in.data() + pos, size_t(n));
    pos += size_t(n);
    reads.push_back(n);
    return n;
  }
  int write(const void* buffer, int count) override {
    int n = count;
    // A limited stream takes part of a block: with a limit of 10 and 8 bytes stored, a write of 8
    // stores 2 and returns 2. Later writes return 0.
    if (writeLimit >= 0) n = std::min(n, writeLimit - static_cast<int>(out.size()));
    out.append(static_cast<const char*>(buffer), size_t(n));
    return n;
  }
  int avail() override { return static_cast<int>(in.size() - pos); }
  // The end is reported as soon as the last byte has been taken, without a failed read first.
  // CopyStream's count of reads depends on this.
  int eof() override { return pos >= in.size() ? 1 : 0; }
  int handle() const { return toHandle(this); }
};


// Takes ints so that values above 0x7F can be listed without a narrowing error, and appends them
// singly so that zero bytes are kept.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

using Streams = io_test::IoTest;

// Values too wide for the form lose their high bits: 0x1FF is written as FF and 0x12345 as 45 23.
// A string is preceded by a four-byte length, and a null string is written as length 0.
TEST_F(Streams, WritesLayValuesOutLittleEndian) {
  struct Case {
    const char* what;
    std::function<void(int)> write;
    std::string expected;
  } cases[] = {
      {"byte", [](int s) { WriteByte(s, 0x1FF); }, bytes({0xFF})},
      {"short", [](int s) { WriteShort(s, 0x12345); }, bytes({0x45, 0x23})},
      {"int", [](int s) { WriteInt(s, -2); }, bytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {"float", [](int s) { WriteFloat(s, 1.0f); }, bytes({0x00, 0x00, 0x80, 0x3F})},
      {"string", [](int s) { WriteString(s, arg("hello")); }, bytes({5, 0, 0, 0}) + "hello"},
      {"empty string", [](int s) { WriteString(s, nullptr); }, bytes({0, 0, 0, 0})},
      {"line", [](int s) { WriteLine(s, arg("ab")); }, "ab\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream m;
    c.write(m.handle());
    EXPECT_EQ(m.out, c.expected);
  }
  EXPECT_EQ(activeStringCount(), 0); // every argument released
}

TEST_F(Streams, ReadsTakeValuesBackWithoutSignOnShorts) {
  MemoryStream m;
  m.in = bytes({0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0x80, 5, 0, 0, 0}) + "hello";
  const int s = m.handle();
  EXPECT_EQ(ReadShort(s), 65535);
  EXPECT_EQ(ReadInt(s), -2);
  EXPECT_EQ(ReadFloat(s), 1.0f);
  EXPECT_EQ(ReadByte(s), 0x80);
  // Four bytes of length prefix and the five of "hello" are left.
  EXPECT_EQ(ReadAvail(s), 9);
  EXPECT_EQ(text(ReadString(s)), "hello");
  EXPECT_EQ(Eof(s), 1);
  // Reading past the end gives 0 and raises nothing.
  EXPECT_EQ(ReadByte(s), 0);
}

TEST_F(Streams, AShortReadLeavesTheMissingBytesZero) {
  MemoryStream m;
  m.in = bytes({0x01, 0x02});
  EXPECT_EQ(ReadInt(m.handle()), 0x0201);
  // The three bytes fill the low end of the word, giving 0x00C00000. That is a tiny number but not
  // zero, so a read that threw away incomplete data would be noticed.
  m.in = bytes({0x00, 0x00, 0xC0});
  m.pos = 0;
  EXPECT_EQ(ReadFloat(m.handle()), std::bit_cast<float>(0x00C00000u));
}

TEST_F(Streams, LinesEndAtLineFeedsAndLoseEveryCarriageReturn) {
  MemoryStream m;
  m.in = "one\r\ntwo\nth\rree\r\n\r\nlast";
  const int s = m.handle();
  // "last" has no line feed and ends with the data; the sixth read finds nothing and gives an
  // empty line. The CR inside "th\rree" goes like those before a line feed.
  for (const char* expected : {"one", "two", "three", "", "last", ""})
    EXPECT_EQ(text(ReadLine(s)), expected);
}

TEST_F(Streams, LengthPrefixesThatLie) {
  struct Case {
    const char* what;
    std::string in;
    std::string expected;
    int bytesLeft; // after the read
  } cases[] = {
      {"negative", bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "abc", "", 3},
      {"zero", bytes({0, 0, 0, 0}) + "abc", "", 3},
      {"longer than the data", bytes({10, 0, 0, 0}) + "abc", "abc", 0},
      {"huge", bytes({0xFF, 0xFF, 0xFF, 0x7F}) + "abc", "abc", 0},
      {"prefix cut short", bytes({3, 0}), "", 0},
      {"nothing", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream m;
    m.in = c.in;
    EXPECT_EQ(text(ReadString(m.handle())), c.expected);
    // The count left shows how far the read went: for a negative or zero length only the prefix is
    // consumed. A prefix cut to 3, 0 counts as length 3 with no data behind it.
    EXPECT_EQ(m.avail(), c.bytesLeft);
  }
}

TEST_F(Streams, CopyStreamStopsAfterTheFirstShortRead) {
  MemoryStream from, to;
  from.in.assign(40000, 'x');
  // A distinct last byte makes sure the tail of the final, partly filled block is copied too.
  from.in[39999] = 'y';
  CopyStream(from.handle(), to.handle(), 16384);
  // 40000 is two full blocks of 16384 and a rest of 7232. The short read ends the copy, so no
  // further read returning 0 is recorded.
  EXPECT_EQ(from.reads, (std::vector<int>{16384, 16384, 7232}));
  EXPECT_EQ(to.out, from.in);

  MemoryStream exact, sink;
  exact.in.assign(8, 'z');
  CopyStream(exact.handle(), sink.handle(), 4);
  EXPECT_EQ(exact.reads, (std::vector<int>{4, 4})); // then the source reports its end
  EXPECT_EQ(sink.out, "zzzzzzzz");
}

TEST_F(Streams, CopyStreamStopsWhenTheDestinationTakesNoMore) {
  MemoryStream from, to;
  from.in.assign(100, 'x');
  to.writeLimit = 10;
  CopyStream(from.handle(), to.handle(), 8);
  // The first block fits whole and the second is cut to 2 bytes, which stops the copy. The other 6
  // bytes of that block have already left the source and are not put back.
  EXPECT_EQ(from.reads, (std::vector<int>{8, 8}));
  EXPECT_EQ(to.out.size(), 10u);
}

TEST_F(Streams, CopyStreamBufferSizes) {
  MemoryStream from, to;
  from.in = "abc";
  // In debug mode sizes from 1 to 0x100000 are accepted; these are the values just outside and one
  // below zero.
  for (int size : {0, -1, 0x100001})
    EXPECT_EQ(errorOf([&] { CopyStream(from.handle(), to.handle(), size); }), "Illegal buffer size") << size;
  // The size is checked before the source is touched, so the same stream can still serve the valid
  // copy below.
  EXPECT_TRUE(from.reads.empty());
  EXPECT_EQ(errorOf([&] { CopyStream(from.handle(), to.handle(), 0x100000); }), "");
  EXPECT_EQ(to.out, "abc");

  debugMode = 0;
  MemoryStream again;
  again.in = "abc";
  CopyStream(again.handle(), to.handle(), 0); // no read could make progress
  EXPECT_TRUE(again.reads.empty());
}

// Without the debug flag a buffer beyond the limit is asked for as given; one
// that memory cannot hold ends the run with the memory error, and nothing is read.
TEST_F(Streams, CopyStreamBufferThatCannotBeHadRaisesTheMemoryError) {
  debugMode = 0;
  MemoryStream both;
  both.in = "abc";
  {
    // 32 MB of address space cannot hold the buffer of nearly 2 GB asked for below. The block ends
    // the limit before the later checks allocate again.
    torva::test::AddressSpaceLimit limit(32u << 20);
    ASSERT_TRUE(limit.active());
    EXPECT_EQ(errorOf([&] { CopyStream(both.handle(), both.handle(), 0x7fffffff); }), "Not enough memory");
  }
  EXPECT_TRUE(both.reads.empty());
  // One byte over the limit of debug mode, and accepted here because the flag is off.
  EXPECT_EQ(errorOf([&] { CopyStream(both.handle(), both.handle(), 0x100001); }), "");
  EXPECT_EQ(both.out, "abc");
}

TEST_F(Streams, AHandleThatIsNoLiveStream) {
  // Keeps the handle beyond the stream's lifetime, so the calls below get a value that was valid
  // once.
  int gone;
  {
    MemoryStream m;
    gone = m.handle();
    EXPECT_TRUE(isLiveStream(&m));
  }
  MemoryStream live;
  live.in = "data";
  // Calls that return a string are wrapped in text, and the copies have the bad handle once as
  // destination and once as source.
  const std::function<void()> calls[] = {
      [&] { Eof(gone); },
      [&] { ReadInt(gone); },
      [&] { text(ReadString(gone)); },
      [&] { WriteLine(gone, arg("x")); },
      [&] { CopyStream(live.handle(), gone, 16); },
      [&] { CopyStream(12345, live.handle(), 16); },
  };
  for (size_t i = 0; i < std::size(calls); ++i)
    EXPECT_EQ(errorOf(calls[i]), "Stream does not exist") << "case " << i;

  debugMode = 0;
  // The same calls without the debug flag do nothing, silently.
  for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(errorOf(calls[i]), "") << "case " << i;
  EXPECT_EQ(ReadInt(gone), 0);
  EXPECT_EQ(text(ReadLine(gone)), "");
  // Neither copy read from the live source, in either mode: both handles are checked before data
  // moves, so a bad destination loses no input.
  EXPECT_TRUE(live.reads.empty());
  // Strings passed as arguments are released even when the call raises an error or does nothing.
  EXPECT_EQ(activeStringCount(), 0);
}

} // namespace
