// The program module carried inside the stand-alone executable (resource 1111).
//
// Format: the executable file is a copy of the run-time executable with a
// trailer appended at its very end:
//   [resource bytes][u32 id][u32 size][8 bytes magic "TVRSRC01"]
// (integers little-endian; size counts the resource bytes only). The trailer
// is found from the end of the file, so the ELF image itself is untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t kProgramModuleResource = 1111;

// Reads resource `id` from the file at `path` (the running executable when
// empty). False when the file has no such resource or its trailer is damaged.
bool loadResource(uint32_t id, std::vector<uint8_t>& out, const std::string& path = "");

// Writes `target` as a copy of `executable` (without any trailer it had) with
// `data` appended as resource `id`; keeps the executable's permissions.
bool bindResource(const std::string& executable, const std::string& target, uint32_t id,
                  const std::vector<uint8_t>& data, std::string& error);

} // namespace platform
