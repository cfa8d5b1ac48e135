// File and directory commands on a scratch directory: open modes, positions,
// what ReadAvail and Eof see, one position for reading and writing, listings,
// the file-system operations, and handles after closing.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "media/io/file_system.h"
#include "runtime/core/handle_set.h"
#include "media/io/stream.h"
#include "tests/media/io/io_test_support.h"

namespace {

namespace fs = std::filesystem;
using io_test::arg;
using io_test::command;
using io_test::errorOf;
using io_test::text;
using namespace io_test::stream_commands;

using OpenFn = int(RuntimeString*);
// The signature is the lookup key and the template type is what the address is cast to, so nothing
// checks that the two agree. A leading % goes with an int result and $ with a RuntimeString*, no
// mark means no result, and each later mark starts a parameter: %SeekFile%file_stream%pos is
// int(int, int).
const auto OpenFile = command<OpenFn>("%OpenFile$filename");
const auto ReadFile = command<OpenFn>("%ReadFile$filename");
const auto WriteFile = command<OpenFn>("%WriteFile$filename");
const auto CloseFile = command<void(int)>("CloseFile%file_stream");
const auto FilePos = command<int(int)>("%FilePos%file_stream");
const auto SeekFile = command<int(int, int)>("%SeekFile%file_stream%pos");
const auto ReadDir = command<OpenFn>("%ReadDir$dirname");
const auto CloseDir = command<void(int)>("CloseDir%dir");
const auto NextFile = command<RuntimeString*(int)>("$NextFile%dir");
const auto CurrentDir = command<RuntimeString*()>("$CurrentDir");
using PathFn = void(RuntimeString*);
const auto ChangeDir = command<PathFn>("ChangeDir$dir");
const auto CreateDir = command<PathFn>("CreateDir$dir");
const auto DeleteDir = command<PathFn>("DeleteDir$dir");
const auto FileSize = command<int(RuntimeString*)>("%FileSize$file");
const auto FileType = command<int(RuntimeString*)>("%FileType$file");
const auto CopyFile = command<void(RuntimeString*, RuntimeString*)>("CopyFile$file$to");
const auto DeleteFile = command<PathFn>("DeleteFile$file");


class Files : public io_test::IoTest {
protected:
  // Every name a listing gives, sorted.
  static std::vector<std::string> listing(int d) {
    std::vector<std::string> names;
    // An empty name ends the loop, so the handle comes back exhausted but still open, and closing
    // it is left to the caller.
    for (std::string n; !(n = text(NextFile(d))).empty();) names.push_back(n);
    // The order in which a directory yields its entries is not fixed, so tests compare sorted
    // names.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Files, OpenModes) {
  writeBytes(path("old"), "abcdef");
  // Nothing is written before the close, so the emptying can come from the opening alone.
  int f = WriteFile(arg(path("old")));
  ASSERT_NE(f, 0);
  CloseFile(f);
  EXPECT_EQ(readBytes(path("old")), ""); // emptied

  writeBytes(path("keep"), "abcdef");
  f = OpenFile(arg(path("keep")));
  ASSERT_NE(f, 0);
  // The position starts at 0, so one byte replaces 'a' and the other five stay.
  WriteByte(f, 'X');
  CloseFile(f);
  EXPECT_EQ(readBytes(path("keep")), "Xbcdef"); // not emptied

  f = ReadFile(arg(path("keep")));
  WriteByte(f, 'Y'); // reading only
  // The ignored write neither moved the position nor failed the stream, so the first byte is still
  // the next one read.
  EXPECT_EQ(ReadByte(f), 'X');
  CloseFile(f);
  EXPECT_EQ(readBytes(path("keep")), "Xbcdef");

  // Neither OpenFile nor ReadFile creates a missing file, and a directory is refused in all three
  // modes with the same 0.
  EXPECT_EQ(OpenFile(arg(path("missing"))), 0);
  EXPECT_EQ(ReadFile(arg(path("missing"))), 0);
  EXPECT_EQ(ReadFile(arg(dir)), 0);
  EXPECT_EQ(OpenFile(arg(dir)), 0);
  EXPECT_EQ(WriteFile(arg(dir)), 0);
  EXPECT_EQ(WriteFile(arg(path("no/such/dir/file"))), 0);
  // Each command releases its string argument when opening fails too; one kept on a failing path
  // would be counted here.
  EXPECT_EQ(activeStringCount(), 0);
}

TEST_F(Files, ValuesRoundTripThroughAFile) {
  int f = WriteFile(arg(path("values")));
  WriteInt(f, 1234);
  WriteString(f, arg("hello"));
  WriteLine(f, arg("a line"));
  WriteLine(f, arg(""));
  CloseFile(f);
  // 1234 is 0x04D2 and goes out low byte first as D2 04 00 00. The string is its length 5 in four
  // bytes and then its letters, 4 + 4 + 5 = 13 bytes, a count given explicitly because the literal
  // contains zero bytes. A line has no length and ends in CR LF.
  EXPECT_EQ(readBytes(path("values")), std::string("\xD2\x04\0\0\x05\0\0\0hello", 13) + "a line\r\n\r\n");
  f = ReadFile(arg(path("values")));
  EXPECT_EQ(ReadInt(f), 1234);
  EXPECT_EQ(text(ReadString(f)), "hello");
  EXPECT_EQ(text(ReadLine(f)), "a line");
  // The empty line still has its CR LF in the file, so the end is reached after it is read and not
  // before.
  EXPECT_EQ(Eof(f), 0);
  EXPECT_EQ(text(ReadLine(f)), "");
  EXPECT_EQ(Eof(f), 1);
  // Reading past the end gives 0 and leaves Eof at 1, the value for an ordinary end.
  EXPECT_EQ(ReadByte(f), 0);
  EXPECT_EQ(Eof(f), 1);
}

TEST_F(Files, PositionsAreSharedByReadingAndWriting) {
  writeBytes(path("data"), "abcdefghijklmnop");
  const int f = OpenFile(arg(path("data")));
  EXPECT_EQ(SeekFile(f, 10), 10);
  EXPECT_EQ(FilePos(f), 10);
  // The value is stored low byte first as 31 32 33 34, the characters "1234", at positions 10 to
  // 13. The position moves to 14, where the next read finds 'o'.
  WriteInt(f, 0x34333231);
  EXPECT_EQ(FilePos(f), 14);
  EXPECT_EQ(ReadByte(f), 'o');
  SeekFile(f, 0);
  EXPECT_EQ(ReadByte(f), 'a');
  EXPECT_EQ(Eof(f), 0); // looks at the next byte without taking it
  // Eof may have fetched bytes ahead, yet the write must land at position 1, straight after the
  // 'a' that was taken, and the next read must continue at 2.
  WriteByte(f, 'B');
  EXPECT_EQ(ReadByte(f), 'c');
  EXPECT_EQ(FilePos(f), 3);
  EXPECT_EQ(SeekFile(f, -1), -1);
  CloseFile(f);
  // Both writes replaced bytes in place: 'B' at 1 and "1234" at 10 to 13, with the length still
  // 16.
  EXPECT_EQ(readBytes(path("data")), "aBcdefghij1234op");
}

TEST_F(Files, ReadAvailCountsOnlyBufferedBytes) {
  writeBytes(path("hundred"), std::string(100, 'x'));
  const int f = ReadFile(arg(path("hundred")));
  // Asking does not fill the buffer, so a freshly opened file reports 0 although a hundred bytes
  // could be read.
  EXPECT_EQ(ReadAvail(f), 0); // nothing read yet
  ReadByte(f);
  // The first read buffered the whole file and took one byte of it, 100 - 1 = 99.
  EXPECT_EQ(ReadAvail(f), 99);
  // Position 100 is the file's size, so no buffered byte lies ahead and Eof finds nothing to
  // fetch.
  SeekFile(f, 100);
  EXPECT_EQ(ReadAvail(f), 0);
  EXPECT_EQ(Eof(f), 1);
}

TEST_F(Files, CopyStreamFillsAFileBeingWritten) {
  // With a buffer of 16384 the copy takes two full blocks and a rest of 7232 bytes. The marked
  // first and last bytes show up a lost start or tail.
  std::string data(40000, 'd');
  data[0] = 'a';
  data[39999] = 'z';
  writeBytes(path("src"), data);
  const int from = ReadFile(arg(path("src")));
  const int to = WriteFile(arg(path("dst")));
  CopyStream(from, to, 16384);
  // The destination is closed before it is compared, because written bytes may still be buffered
  // until then.
  CloseFile(to);
  EXPECT_EQ(readBytes(path("dst")), data);
  EXPECT_EQ(Eof(from), 1);
}

TEST_F(Files, ClosedHandles) {
  writeBytes(path("f"), "abc");
  const int f = ReadFile(arg(path("f")));
  CloseFile(f);
  // The handle is checked against the live streams, which closing has to leave.
  EXPECT_FALSE(isLiveStream(fromHandle<Stream>(f)));
  EXPECT_EQ(errorOf([&] { ReadByte(f); }), "Stream does not exist");
  EXPECT_EQ(errorOf([&] { CloseFile(f); }), "File does not exist");
  EXPECT_EQ(errorOf([&] { FilePos(f); }), ""); // no check for these two
  EXPECT_EQ(FilePos(f), 0);
  EXPECT_EQ(SeekFile(f, 1), 0);
  // With the debug flag off the same stale handle raises nothing: closing it is ignored and
  // reading gives 0.
  debugMode = 0;
  EXPECT_EQ(errorOf([&] { CloseFile(f); }), "");
  EXPECT_EQ(ReadByte(f), 0);
}

TEST_F(Files, DestroyClosesEveryFile) {
  const int f = WriteFile(arg(path("pending")));
  // Low byte first, this value is the text "ABCD". It is left unflushed on purpose, so that
  // destroying the module has to write it out.
  WriteInt(f, 0x44434241);
  EXPECT_TRUE(filesystem_destroy());
  EXPECT_FALSE(isLiveStream(fromHandle<Stream>(f)));
  EXPECT_EQ(readBytes(path("pending")), "ABCD"); // flushed as it closed
  EXPECT_EQ(runtime->fileSystem, nullptr);
  // TearDown destroys the module again, so it is put back as SetUp left it.
  ASSERT_TRUE(filesystem_create());
}

TEST_F(Files, OnlyOneFileSystemIsOpenAtATime) {
  FileSystem* open = runtime->fileSystem;
  ASSERT_NE(open, nullptr);
  // A second opening is refused with null and must not replace the one in the runtime.
  EXPECT_EQ(openFileSystem(*runtime, 0), nullptr);
  FileSystem other;
  closeFileSystem(*runtime, &other); // not the open one: ignored
  EXPECT_EQ(runtime->fileSystem, open);
}

TEST_F(Files, ListingsGiveEveryEntryOnceThenNothing) {
  fs::create_directory(path("sub"));
  writeBytes(path("sub/a.txt"), "a");
  writeBytes(path("sub/b.txt"), "b");
  fs::create_directory(path("sub/inner"));
  const std::vector<std::string> expected = {".", "..", "a.txt", "b.txt", "inner"};
  // A trailing separator of either kind must name the same directory as none.
  for (const std::string& name : {path("sub"), path("sub") + "\\", path("sub") + "/"}) {
    SCOPED_TRACE(name);
    const int d = ReadDir(arg(name));
    ASSERT_NE(d, 0);
    EXPECT_EQ(listing(d), expected);
    EXPECT_EQ(text(NextFile(d)), ""); // exhausted stays open
    EXPECT_EQ(text(NextFile(d)), "");
    CloseDir(d);
    EXPECT_EQ(errorOf([&] { NextFile(d); }), "Directory does not exist");
    EXPECT_EQ(errorOf([&] { CloseDir(d); }), ""); // ignored in every mode
  }
  EXPECT_EQ(ReadDir(arg(path("missing"))), 0);
  EXPECT_EQ(ReadDir(arg(path("sub/a.txt"))), 0);
  const int root = ReadDir(arg(""));
  ASSERT_NE(root, 0);
  const std::vector<std::string> top = listing(root);
  EXPECT_NE(std::find(top.begin(), top.end(), "tmp"), top.end());
  debugMode = 0;
  // Without the debug flag a handle that names no directory gives an empty name instead of an
  // error.
  EXPECT_EQ(text(NextFile(12345)), "");
}

TEST_F(Files, TypesAndSizes) {
  writeBytes(path("five"), "12345");
  fs::create_directory(path("d"));
  struct Case {
    std::string name;
    // Type 1 is a file, 2 a directory and 0 nothing there. The size is 0 for everything but a
    // file, so a size of 0 alone does not tell a missing name.
    int type, size;
  } cases[] = {{path("five"), 1, 5}, {path("d"), 2, 0}, {path("missing"), 0, 0}, {"", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileType(arg(c.name)), c.type);
    EXPECT_EQ(FileSize(arg(c.name)), c.size);
  }
}

TEST_F(Files, CurrentDirEndsInOneSeparator) {
  fs::create_directory(path("Work"));
  ChangeDir(arg(dir + "\\work")); // the program's way of writing it
  EXPECT_EQ(text(CurrentDir()), dir + "/Work/");
  // A failed change leaves the current directory as it was and raises no error.
  ChangeDir(arg(path("missing")));
  EXPECT_EQ(text(CurrentDir()), dir + "/Work/");
  // This goes through the standard library and not a command, so finding the file in Work shows
  // that ChangeDir moves the working directory of the whole process. The fixture restores it for
  // that reason.
  writeBytes("relative", "r");
  EXPECT_EQ(FileType(arg(path("Work/relative"))), 1);
  ChangeDir(arg("/"));
  // The root already ends in its separator and gets no second one.
  EXPECT_EQ(text(CurrentDir()), "/");
}

TEST_F(Files, DirectoriesAndFiles) {
  CreateDir(arg(path("made")));
  EXPECT_EQ(FileType(arg(path("made"))), 2);
  writeBytes(path("made/x"), "x");
  DeleteDir(arg(path("made"))); // not empty: stays
  EXPECT_EQ(FileType(arg(path("made"))), 2);
  DeleteFile(arg(path("made"))); // a directory is no file
  EXPECT_EQ(FileType(arg(path("made"))), 2);

  writeBytes(path("from"), "new contents");
  writeBytes(path("to"), "old");
  CopyFile(arg(path("from")), arg(path("to")));
  EXPECT_EQ(readBytes(path("to")), "new contents");
  // A missing source must be noticed before the target is opened for writing, or the old contents
  // would be lost.
  CopyFile(arg(path("missing")), arg(path("to")));
  EXPECT_EQ(readBytes(path("to")), "new contents");

  DeleteFile(arg(path("made\\X"))); // case as the program wrote it
  EXPECT_EQ(FileType(arg(path("made/x"))), 0);
  // The directory is empty now that x is gone, so the same call that left it alone above removes
  // it.
  DeleteDir(arg(path("made")));
  EXPECT_EQ(FileType(arg(path("made"))), 0);
  DeleteDir(arg(path("from"))); // a file is no directory
  EXPECT_EQ(FileType(arg(path("from"))), 1);
  EXPECT_EQ(activeStringCount(), 0);
}

TEST_F(Files, ProgramPathsIgnoreCaseAndTakeBackslashes) {
  fs::create_directory(path("Levels"));
  writeBytes(path("Levels/Map01.DAT"), "map");
  const int f = ReadFile(arg(dir + "\\levels\\map01.dat"));
  ASSERT_NE(f, 0);
  EXPECT_EQ(ReadByte(f), 'm');
  EXPECT_EQ(FileSize(arg(dir + "\\LEVELS\\MAP01.dat")), 3);
  const int d = ReadDir(arg(dir + "\\LEVELS\\"));
  ASSERT_NE(d, 0);
  // The listing gives the name as it is on disk, not in the spelling the program used to reach it.
  EXPECT_EQ(listing(d), (std::vector<std::string>{".", "..", "Map01.DAT"}));
}

} // namespace
