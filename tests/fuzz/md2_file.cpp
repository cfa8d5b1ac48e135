// An MD2 model file as LoadMD2 reads it, every vertex of every frame unpacked,
// then played across its frames: every pose the renderer would write is computed.
#include <cstdlib>

#include "content3d/md2/md2_model.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::headlessDevice();
  const std::string path = fuzz::writeInput(data, size, "model.md2");
  std::unique_ptr<MD2Model> model = loadMD2(path);
  if (!model) return 0;
  const MD2Data& md2 = model->getData();
  if (md2.texCoords().size() != size_t(md2.vertexCount())) std::abort();
  // Every vertex of every frame unpacks from the bytes the model keeps.
  volatile float sink = 0;
  for (const MD2Frame& f : md2.frames())
    for (int v = 0; v < md2.vertexCount(); ++v) sink = sink + f.position(v).x + f.normal(v).y;
  model->startAnimation(0, md2.frameCount() - 1, MD2Model::kPingPong, 0.7f, 2);
  for (int step = 0; step < 4; ++step) {
    model->animate(1);
    Vector position, normal;
    for (int v = 0; v < md2.vertexCount(); ++v) model->pose(v, position, normal);
  }
  return 0;
}
