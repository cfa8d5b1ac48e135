// What the fuzz targets share: the input written to a scratch file (the
// readers take file names, as programs give them), a graphics device over a
// memory display published as the active device, and the entry points that
// both libFuzzer and the replay driver call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class GraphicsDevice;
class MeshLoader;
class MeshModel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fuzz {

// Writes the input to `name` in this process's scratch directory (made on the
// first call, removed at exit) and returns its path.
std::string writeInput(const uint8_t* data, size_t size, const std::string& name);

// The scratch directory itself.
const std::string& scratchDirectory();

// A 64 x 48 graphics device over a memory display, made on the first call and
// published as the active device.
GraphicsDevice& headlessDevice();

// A model file read as LoadMesh reads it (as `name` in the scratch directory),
// in the load mode the input's size picks, then used as a program uses one:
// its animation played for a few updates, and a sphere swept through every
// mesh of the tree (which builds each mesh's collider from its surfaces).
void readModel(MeshLoader& reader, const char* name, const uint8_t* data, size_t size);

} // namespace fuzz
