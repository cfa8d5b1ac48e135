// A .x model file (text or binary) as LoadMesh reads it, through our reader of
// the format's templates and data objects, then animated and collided with.
#include "content3d/loaders/mesh_loader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::readModel(loaderX(), "model.x", data, size);
  return 0;
}
