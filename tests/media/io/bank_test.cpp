// Bank commands: the growth policy, little-endian values, range checks in both
// modes, copies, streams and user-library calls.
#include <cstring>

#include "media/io/bank.h"
#include "runtime/core/handle_set.h"
#include "tests/media/io/io_test_support.h"

namespace {

using io_test::arg;
using io_test::command;
using io_test::errorOf;

// These wrappers look the command up by its full signature on each call, not while the globals are
// being initialized, when no runtime is up yet. In a signature % stands for an integer, # for a
// float and $ for a string, and the function type has to match it.
auto CreateBank = [](int size) { return command<int(int)>("%CreateBank%size=0")(size); };
auto FreeBank = [](int b) { command<void(int)>("FreeBank%bank")(b); };
auto BankSize = [](int b) { return command<int(int)>("%BankSize%bank")(b); };
auto ResizeBank = [](int b, int n) { command<void(int, int)>("ResizeBank%bank%size")(b, n); };
auto CopyBank = [](int s, int so, int d, int dof, int n) {
  command<void(int, int, int, int, int)>("CopyBank%src_bank%src_offset%dest_bank%dest_offset%count")(s, so, d, dof, n);
};
auto PeekByte = [](int b, int o) { return command<int(int, int)>("%PeekByte%bank%offset")(b, o); };
auto PeekShort = [](int b, int o) { return command<int(int, int)>("%PeekShort%bank%offset")(b, o); };
auto PeekInt = [](int b, int o) { return command<int(int, int)>("%PeekInt%bank%offset")(b, o); };
auto PeekFloat = [](int b, int o) { return command<float(int, int)>("#PeekFloat%bank%offset")(b, o); };
auto PokeByte = [](int b, int o, int v) { command<void(int, int, int)>("PokeByte%bank%offset%value")(b, o, v); };
auto PokeShort = [](int b, int o, int v) { command<void(int, int, int)>("PokeShort%bank%offset%value")(b, o, v); };
auto PokeInt = [](int b, int o, int v) { command<void(int, int, int)>("PokeInt%bank%offset%value")(b, o, v); };
auto PokeFloat = [](int b, int o, float v) { command<void(int, int, float)>("PokeFloat%bank%offset#value")(b, o, v); };
auto ReadBytes = [](int b, int s, int o, int n) {
  return command<int(int, int, int, int)>("%ReadBytes%bank%file%offset%count")(b, s, o, n);
};
auto WriteBytes = [](int b, int s, int o, int n) {
  return command<int(int, int, int, int)>("%WriteBytes%bank%file%offset%count")(b, s, o, n);
};
auto CallDLL = [](const char* lib, const char* fn, int in, int out) {
  return command<int(RuntimeString*, RuntimeString*, int, int)>("%CallDLL$dll_name$func_name%in_bank=0%out_bank=0")(
      arg(lib), arg(fn), in, out);
};

// Reaches the object behind a handle, for the capacity and raw bytes that the commands do not
// expose. The handle must be a live one.
Bank& bank(int handle) { return *fromHandle<Bank>(handle); }

void fill(int b, int value) {
  for (int i = 0; i < BankSize(b); ++i) PokeByte(b, i, value);
}

using Banks = io_test::IoTest;

// The size stays as asked while the block is rounded up to a multiple of 16, so 10 takes 16 bytes.
// An empty bank takes no block but is still a valid bank.
TEST_F(Banks, CreateRoundsTheBlockToSixteenAndZeroesIt) {
  const int b = CreateBank(10);
  EXPECT_EQ(BankSize(b), 10);
  EXPECT_EQ(bank(b).capacity(), 16);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(PeekByte(b, i), 0);
  const int empty = CreateBank(0);
  EXPECT_EQ(BankSize(empty), 0);
  EXPECT_EQ(bank(empty).capacity(), 0);
}

// A bank that outgrows its block gets the larger of the wanted size and one and a half times the
// old capacity, rounded up to 16. From 16 to 17 bytes: 24, rounded to 32. To 100: 112. From 64 to
// 80: 96. Shrinking keeps the block.
TEST_F(Banks, ResizeGrowsByHalfAgainAndZeroesTheNewBytes) {
  struct Case {
    int from, to, capacity;
  } cases[] = {{10, 16, 16}, {10, 17, 32}, {16, 100, 112}, {64, 80, 96}, {10, 4, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    const int b = CreateBank(c.from);
    // A pattern other than zero shows both that the old bytes survive and that the new ones were
    // cleared.
    fill(b, 0xAA);
    ResizeBank(b, c.to);
    EXPECT_EQ(BankSize(b), c.to);
    EXPECT_EQ(bank(b).capacity(), c.capacity);
    for (int i = 0; i < c.to; ++i) ASSERT_EQ(PeekByte(b, i), i < c.from ? 0xAA : 0) << i;
    FreeBank(b);
  }
}

// Growing back needs no new block, so bytes 4 to 15 still hold 0x55 from before the shrink. The
// resize itself has to clear them.
TEST_F(Banks, ShrinkingThenGrowingInTheSameBlockZeroesAgain) {
  const int b = CreateBank(16);
  fill(b, 0x55);
  ResizeBank(b, 4);
  EXPECT_EQ(bank(b).capacity(), 16);
  ResizeBank(b, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PeekByte(b, i), i < 4 ? 0x55 : 0) << i;
}

// Bytes and shorts read back unsigned, so -1 gives 255 and 65535, while an int keeps its sign.
// Writes keep only the low bits: 0x12345 is stored as 45 23 and 0x1FE as FE. With the untouched
// byte 7 at 0, the int at offset 4 is 0x00FE2345.
TEST_F(Banks, ValuesAreLittleEndian) {
  const int b = CreateBank(8);
  PokeInt(b, 0, -1);
  EXPECT_EQ(PeekShort(b, 0), 65535);
  EXPECT_EQ(PeekByte(b, 3), 255);
  EXPECT_EQ(PeekInt(b, 0), -1);
  PokeShort(b, 4, 0x12345);
  PokeByte(b, 6, 0x1FE);
  EXPECT_EQ(PeekInt(b, 4), 0x00FE2345);
  PokeFloat(b, 0, 1.0f);
  const uint8_t one[] = {0x00, 0x00, 0x80, 0x3F};
  EXPECT_EQ(std::memcmp(bank(b).data(), one, 4), 0);
  EXPECT_EQ(PeekFloat(b, 0), 1.0f);
}

TEST_F(Banks, CopiesOverlappingRangesAsIfThroughABuffer) {
  const int b = CreateBank(8);
  for (int i = 0; i < 8; ++i) PokeByte(b, i, i + 1);
  // Moves 1 to 5 onto offsets 2 to 6. A plain copy from the front would read bytes it had already
  // overwritten and repeat 1, 2.
  CopyBank(b, 0, b, 2, 5); // forwards over itself
  const uint8_t forwards[] = {1, 2, 1, 2, 3, 4, 5, 8};
  EXPECT_EQ(std::memcmp(bank(b).data(), forwards, 8), 0);
  CopyBank(b, 2, b, 0, 6); // backwards
  const uint8_t backwards[] = {1, 2, 3, 4, 5, 8, 5, 8};
  EXPECT_EQ(std::memcmp(bank(b).data(), backwards, 8), 0);
  const int other = CreateBank(4);
  CopyBank(b, 4, other, 0, 4);
  // Bytes 4 to 7 are 5, 8, 5, 8, lowest first.
  EXPECT_EQ(PeekInt(other, 0), 0x08050805);
}

// The whole access has to fit, not just its first byte: an int at 12 ends exactly at 16 and
// passes, one at 13 does not. A copy is checked against both banks, and negative sizes and counts
// are errors too.
TEST_F(Banks, DebugModeRejectsEveryByteOutsideTheBank) {
  const int b = CreateBank(16), small = CreateBank(4);
  EXPECT_EQ(errorOf([&] { PeekInt(b, 12); }), "");
  EXPECT_EQ(errorOf([&] { CopyBank(b, 0, small, 0, 4); }), "");
  EXPECT_EQ(errorOf([&] { CopyBank(b, 16, small, 4, 0); }), ""); // nothing at the very end
  const std::function<void()> outside[] = {
      [&] { PeekInt(b, 13); },          [&] { PokeShort(b, 15, 1); },
      [&] { PeekByte(b, 16); },         [&] { PeekByte(b, -1); },
      [&] { PokeFloat(b, -2, 0); },     [&] { CopyBank(b, 0, small, 1, 4); },
      [&] { CopyBank(b, 13, small, 0, 4); }, [&] { CopyBank(b, 0, small, 0, -1); },
      [&] { CreateBank(-1); },          [&] { ResizeBank(b, -1); },
      [&] { PeekInt(b, 0x7FFFFFFF); },  [&] { CopyBank(b, 8, small, 0, 0x7FFFFFFF); },
  };
  for (size_t i = 0; i < std::size(outside); ++i)
    EXPECT_EQ(errorOf(outside[i]), "Offset out of range") << "case " << i;
}

// An access that does not fit is dropped whole, not cut short: the int at offset 1 would end at 5
// of 4 bytes, and bytes 1 to 3 stay 0. Reads out of range and stale handles give 0. A negative
// size creates a valid empty bank, but a resize to one leaves the bank as it was.
TEST_F(Banks, WithoutTheDebugFlagOutOfRangeAndStaleHandlesDoNothing) {
  debugMode = 0;
  const int b = CreateBank(4);
  PokeInt(b, 1, -1);
  PokeByte(b, -1, 7);
  CopyBank(b, 0, b, 1, 4);
  EXPECT_EQ(PeekInt(b, 0), 0);
  EXPECT_EQ(PeekInt(b, 1), 0);
  const int freed = CreateBank(4);
  FreeBank(freed);
  FreeBank(freed); // twice: nothing
  EXPECT_EQ(BankSize(freed), 0);
  PokeInt(freed, 0, 1);
  ResizeBank(freed, 100);
  EXPECT_EQ(PeekInt(freed, 0), 0);
  const int empty = CreateBank(-5);
  ASSERT_NE(empty, 0);
  EXPECT_EQ(BankSize(empty), 0);
  ResizeBank(b, -1);
  EXPECT_EQ(BankSize(b), 4);
}

TEST_F(Banks, DebugModeNamesAStaleBank) {
  const int b = CreateBank(4);
  FreeBank(b);
  EXPECT_EQ(errorOf([&] { FreeBank(b); }), ""); // freeing ignores it in every mode
  EXPECT_EQ(errorOf([&] { BankSize(b); }), "Bank does not exist");
  EXPECT_EQ(errorOf([&] { PeekByte(b, 0); }), "Bank does not exist");
  // The bank is checked before the library is loaded, so the error names the bank although no
  // library x exists.
  EXPECT_EQ(errorOf([&] { CallDLL("x", "y", b, 0); }), "Bank does not exist");
}

TEST_F(Banks, BytesMoveBetweenBanksAndStreams) {
  const auto WriteFile = command<int(RuntimeString*)>("%WriteFile$filename");
  const auto ReadFile = command<int(RuntimeString*)>("%ReadFile$filename");
  const auto CloseFile = command<void(int)>("CloseFile%file_stream");
  const int b = CreateBank(8);
  for (int i = 0; i < 8; ++i) PokeByte(b, i, 'a' + i);
  int f = WriteFile(arg(path("bytes")));
  // Takes offsets 2 to 6, the letters c to g.
  EXPECT_EQ(WriteBytes(b, f, 2, 5), 5);
  CloseFile(f);
  EXPECT_EQ(readBytes(path("bytes")), "cdefg");

  const int in = CreateBank(8);
  f = ReadFile(arg(path("bytes")));
  // Asks for 7 bytes and gets the 5 in the file, placed at offsets 1 to 5. The byte after them
  // keeps its 0.
  EXPECT_EQ(ReadBytes(in, f, 1, 7), 5); // only five there
  EXPECT_EQ(PeekByte(in, 1), 'c');
  EXPECT_EQ(PeekByte(in, 5), 'g');
  EXPECT_EQ(PeekByte(in, 6), 0);
  // The bank range is checked against the count asked for, not against what the stream still
  // holds: 4 + 5 exceeds 8.
  EXPECT_EQ(errorOf([&] { ReadBytes(in, f, 4, 5); }), "Offset out of range");
  CloseFile(f);
  EXPECT_EQ(errorOf([&] { ReadBytes(in, f, 0, 1); }), "Stream does not exist");
  debugMode = 0;
  EXPECT_EQ(ReadBytes(in, f, 0, 1), 0);
}

// The function returns a running call count, which shows which calls really reached it. An unknown
// function or library gives 0 and adds nothing to the count. The stale bank stops the call as
// well, so the last call returns first + 2.
TEST_F(Banks, CallDLLHandsTheBanksToTheFunction) {
  const int in = CreateBank(4), out = CreateBank(8);
  PokeInt(in, 0, 0x01020304);
  const int first = CallDLL(TORVA_USER_LIBRARY, "tv_count", in, out);
  EXPECT_GT(first, 0);
  EXPECT_EQ(PeekInt(out, 0), 0x01020304);
  EXPECT_EQ(CallDLL(TORVA_USER_LIBRARY, "tv_count", 0, 0), first + 1); // one loaded copy
  EXPECT_EQ(CallDLL(TORVA_USER_LIBRARY, "no_such_function", 0, 0), 0);
  EXPECT_EQ(CallDLL("no_such_library.dll", "tv_count", in, out), 0);
  debugMode = 0;
  const int stale = CreateBank(4);
  FreeBank(stale);
  EXPECT_EQ(CallDLL(TORVA_USER_LIBRARY, "tv_count", stale, out), 0); // not called
  EXPECT_EQ(CallDLL(TORVA_USER_LIBRARY, "tv_count", 0, 0), first + 2);
}

TEST_F(Banks, DestroyFreesEveryBank) {
  const int b = CreateBank(4);
  // Existing handles become stale, just as after FreeBank.
  EXPECT_TRUE(bank_destroy());
  EXPECT_EQ(errorOf([&] { BankSize(b); }), "Bank does not exist");
}

} // namespace
