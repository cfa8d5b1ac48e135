// Reading a model file whole.
#include "content3d/loaders/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <new>

#include "platform/system/program_path.h"

bool readFileBytes(const std::string& file, std::vector<uint8_t>& bytes) {
  const std::string path = resolveProgramPath(file);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > 0x7FFFFFFFu) return false; // offsets in these formats are 32-bit
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    bytes.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return size == 0 || bool(in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)));
}
