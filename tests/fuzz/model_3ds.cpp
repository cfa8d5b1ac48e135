// A .3ds model file as LoadMesh reads it (its editor and keyframer chunks),
// then animated and collided with.
#include "content3d/loaders/mesh_loader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::readModel(loader3DS(), "model.3ds", data, size);
  return 0;
}
