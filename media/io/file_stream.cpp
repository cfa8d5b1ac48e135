// File streams over the standard library's file buffer.
#include "media/io/file_stream.h"

#include <sys/stat.h>

#include "platform/system/program_path.h"

namespace {

// Opens a program's path as a binary file buffer and passes reads, writes and moves straight to
// it. File::open picks the flags here and returns a File only once its buffer is open, so the
// other methods do not check for that. Going from writing to reading takes a seek in between, as
// the library's file buffer requires.
std::ios_base::openmode openMode(File::Mode mode) {
  switch (mode) {
  case File::Mode::Read: return std::ios_base::in | std::ios_base::binary;
  case File::Mode::Write: return std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;
  case File::Mode::ReadWrite: break;
  }
  return std::ios_base::in | std::ios_base::out | std::ios_base::binary;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::unique_ptr<File> File::open(const std::string& path, Mode mode) {
  const std::string resolved = resolveProgramPath(path);
  if (isDirectory(resolved)) return nullptr; // the system would open one for reading
  std::unique_ptr<File> file(new File);
  if (!file->buffer_.open(resolved, openMode(mode))) return nullptr;
  return file;
}

int File::read(void* buffer, int count) {
  if (count <= 0) return 0;
  // Fewer bytes than asked for come back at the end of the file.
  return static_cast<int>(buffer_.sgetn(static_cast<char*>(buffer), count));
}

int File::write(const void* buffer, int count) {
  if (count <= 0) return 0;
  return static_cast<int>(buffer_.sputn(static_cast<const char*>(buffer), count));
}

int File::avail() { return static_cast<int>(buffer_.buffered()); }

// sgetc looks at the next byte without moving past it, though it may refill the buffer.
int File::eof() { return buffer_.sgetc() == std::filebuf::traits_type::eof() ? 1 : 0; }

int File::position() {
  // A move of 0 from the current place only reports the position.
  return static_cast<int>(std::streamoff(buffer_.pubseekoff(0, std::ios_base::cur)));
}

int File::seek(int pos) { return static_cast<int>(std::streamoff(buffer_.pubseekpos(pos))); }
