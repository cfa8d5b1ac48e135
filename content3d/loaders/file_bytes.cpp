// Reading a model file whole.
#include "content3d/loaders/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <new>

#include "platform/system/program_path.h"

// Opens a regular file of at most 0x7FFFFFFF bytes by its resolved program path and reports its
// size; readFileBytes builds on it to load the whole content into memory.
bool openFileBytes(const std::string& file, std::ifstream& in, size_t& size) {
  const std::string path = resolveProgramPath(file);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const uintmax_t length = std::filesystem::file_size(path, ec);
  if (ec || length > 0x7FFFFFFFu) return false; // offsets in these formats are 32-bit
  in.open(path, std::ios::binary);
  size = size_t(length);
  return bool(in);
}

bool readFileBytes(const std::string& file, std::vector<uint8_t>& bytes) {
  std::ifstream in;
  size_t size = 0;
  if (!openFileBytes(file, in, size)) return false;
  try {
    bytes.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // An empty file is a success with no bytes; a file that gives fewer bytes than its size is a
  // failure.
  return size == 0 || bool(in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)));
}
