// Resources carried in an executable file as a trailer at its end (layout in
// module_resource.h). Every size read from a trailer is checked against the
// file before it is trusted, so a damaged file reads as "no resource".
#include "platform/system/module_resource.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace platform {

namespace {

constexpr std::array<char, 8> kMagic = {'T', 'V', 'R', 'S', 'R', 'C', '0', '1'};
constexpr uint64_t kTrailerSize = 4 + 4 + kMagic.size();

struct Trailer {
  uint32_t id;
  uint32_t size;      // resource bytes
  uint64_t dataStart; // file offset of the resource bytes
};

uint32_t readU32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void appendU32(std::vector<char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(char(v >> (8 * i)));
}

std::optional<uint64_t> fileSize(std::ifstream& in) {
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (!in || end < 0) return std::nullopt;
  return uint64_t(end);
}

// The trailer at the end of an open file, when there is a sound one.
std::optional<Trailer> findTrailer(std::ifstream& in, uint64_t size) {
  if (size < kTrailerSize) return std::nullopt;
  std::array<char, kTrailerSize> raw{};
  in.seekg(std::streamoff(size - kTrailerSize));
  if (!in.read(raw.data(), raw.size())) return std::nullopt;
  if (std::memcmp(raw.data() + 8, kMagic.data(), kMagic.size()) != 0) return std::nullopt;
  Trailer t{readU32(raw.data()), readU32(raw.data() + 4), 0};
  if (t.size > size - kTrailerSize) return std::nullopt; // runs past the start of the file
  t.dataStart = size - kTrailerSize - t.size;
  return t;
}

} // namespace

bool loadResource(uint32_t id, std::vector<uint8_t>& out, const std::string& path) {
  std::ifstream in(path.empty() ? std::string("/proc/self/exe") : path, std::ios::binary);
  if (!in) return false;
  const auto size = fileSize(in);
  if (!size) return false;
  const auto trailer = findTrailer(in, *size);
  if (!trailer || trailer->id != id) return false;
  std::vector<uint8_t> data(trailer->size);
  in.seekg(std::streamoff(trailer->dataStart));
  if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()))) return false;
  out = std::move(data);
  return true;
}

bool bindResource(const std::string& executable, const std::string& target, uint32_t id,
                  const std::vector<uint8_t>& data, std::string& error) {
  namespace fs = std::filesystem;
  std::ifstream in(executable, std::ios::binary);
  if (!in) {
    error = "cannot open " + executable;
    return false;
  }
  const auto size = fileSize(in);
  if (!size) {
    error = "cannot read " + executable;
    return false;
  }
  // A run-time that already carries a resource is copied without it.
  const auto old = findTrailer(in, *size);
  const uint64_t keep = old ? old->dataStart : *size;
  std::vector<char> image(keep);
  in.clear();
  in.seekg(0);
  if (!in.read(image.data(), std::streamsize(image.size()))) {
    error = "cannot read " + executable;
    return false;
  }
  in.close();

  image.insert(image.end(), data.begin(), data.end());
  appendU32(image, id);
  appendU32(image, uint32_t(data.size()));
  image.insert(image.end(), kMagic.begin(), kMagic.end());

  std::error_code ec;
  const fs::perms mode = fs::status(executable, ec).permissions();
  if (ec) {
    error = "cannot read the permissions of " + executable;
    return false;
  }
  // Written beside the target and renamed over it, so a failed write leaves no
  // half-made executable and a target that is running can still be replaced.
  const std::string part = target + ".part";
  {
    std::ofstream outFile(part, std::ios::binary | std::ios::trunc);
    if (outFile) outFile.write(image.data(), std::streamsize(image.size()));
    outFile.close();
    if (!outFile) {
      fs::remove(part, ec);
      error = "cannot write " + target;
      return false;
    }
  }
  fs::permissions(part, mode, fs::perm_options::replace, ec);
  if (!ec) fs::rename(part, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    error = "cannot write " + target + ": " + ec.message();
    return false;
  }
  return true;
}

} // namespace platform
