// File and directory commands: binary files opened as byte streams (read and
// written with the stream commands) and positioned, directory listings, and the
// file-system operations, over the FileSystem the platform runtime opens.
//
// File and listing handles are checked in every mode, so a closed or made-up
// handle never reaches memory: with the debug flag it is a runtime error,
// without it the command does nothing and gives 0.
#include <string>

#include "media/io/file_stream.h"
#include "media/io/file_system.h"
#include "runtime/core/handle_set.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"

namespace {

FileSystem* fileSystem = nullptr;
HandleSet<File> files;

File* checkFile(int handle) { return checkHandle(files, handle, "File does not exist"); }

Dir* checkDir(int handle) {
  Dir* d = fileSystem->verifyDir(fromHandle<Dir>(handle));
  if (!d && debugMode) raiseRuntimeError("Directory does not exist");
  return d;
}

int openFileStream(RuntimeString* filename, File::Mode mode) {
  StringArg name(filename);
  std::unique_ptr<File> file = File::open(name.str(), mode);
  return file ? toHandle(files.add(std::move(file))) : 0;
}

// ---- Files ---------------------------------------------------------------------

int OpenFile(RuntimeString* filename) { return openFileStream(filename, File::Mode::ReadWrite); }
int ReadFile(RuntimeString* filename) { return openFileStream(filename, File::Mode::Read); }
int WriteFile(RuntimeString* filename) { return openFileStream(filename, File::Mode::Write); }

void CloseFile(int fileStream) {
  if (File* f = checkFile(fileStream)) files.destroy(f);
}

// No runtime error for these two; a handle that is no open file gives 0.
int FilePos(int fileStream) {
  File* f = files.find(fileStream);
  return f ? f->position() : 0;
}

int SeekFile(int fileStream, int pos) {
  File* f = files.find(fileStream);
  return f ? f->seek(pos) : 0;
}

// ---- Directories -----------------------------------------------------------------

int ReadDir(RuntimeString* dirname) { return toHandle(fileSystem->openDir(StringArg(dirname).str())); }

void CloseDir(int dir) { fileSystem->closeDir(fromHandle<Dir>(dir)); }

RuntimeString* NextFile(int dir) {
  Dir* d = checkDir(dir);
  return newString(d ? d->nextFile() : std::string());
}

RuntimeString* CurrentDir() { return newString(fileSystem->getCurrentDir()); }

void ChangeDir(RuntimeString* dir) { fileSystem->setCurrentDir(StringArg(dir).str()); }
void CreateDir(RuntimeString* dir) { fileSystem->createDir(StringArg(dir).str()); }
void DeleteDir(RuntimeString* dir) { fileSystem->deleteDir(StringArg(dir).str()); }

// ---- File-system operations -------------------------------------------------------

int FileSize(RuntimeString* file) { return fileSystem->getFileSize(StringArg(file).str()); }
int FileType(RuntimeString* file) { return fileSystem->getFileType(StringArg(file).str()); }

void CopyFile(RuntimeString* file, RuntimeString* to) {
  StringArg from(file), dest(to);
  fileSystem->copyFile(from.str(), dest.str());
}

void DeleteFile(RuntimeString* file) { fileSystem->deleteFile(StringArg(file).str()); }

} // namespace

// ---- Module frame -----------------------------------------------------------------

bool filesystem_create() {
  fileSystem = openFileSystem(*activePlatformRuntime, 0);
  return fileSystem != nullptr;
}

bool filesystem_destroy() {
  files.clear();
  closeFileSystem(*activePlatformRuntime, fileSystem);
  fileSystem = nullptr;
  return true;
}

void filesystem_link(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "%OpenFile$filename", OpenFile);
  TV_REGISTER(reg, "%ReadFile$filename", ReadFile);
  TV_REGISTER(reg, "%WriteFile$filename", WriteFile);
  TV_REGISTER(reg, "CloseFile%file_stream", CloseFile);
  TV_REGISTER(reg, "%FilePos%file_stream", FilePos);
  TV_REGISTER(reg, "%SeekFile%file_stream%pos", SeekFile);
  TV_REGISTER(reg, "%ReadDir$dirname", ReadDir);
  TV_REGISTER(reg, "CloseDir%dir", CloseDir);
  TV_REGISTER(reg, "$NextFile%dir", NextFile);
  TV_REGISTER(reg, "$CurrentDir", CurrentDir);
  TV_REGISTER(reg, "ChangeDir$dir", ChangeDir);
  TV_REGISTER(reg, "CreateDir$dir", CreateDir);
  TV_REGISTER(reg, "DeleteDir$dir", DeleteDir);
  TV_REGISTER(reg, "%FileSize$file", FileSize);
  TV_REGISTER(reg, "%FileType$file", FileType);
  TV_REGISTER(reg, "CopyFile$file$to", CopyFile);
  TV_REGISTER(reg, "DeleteFile$file", DeleteFile);
}
