// A model file of the run-time's own chunked format (t3d) as LoadMesh reads
// it, then animated and collided with.
#include "content3d/loaders/mesh_loader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::readModel(loaderT3D(), "model.t3d", data, size);
  return 0;
}
