// A heightmap image as LoadTerrain reads it into a terrain's grid, which a
// sphere sweep then walks (building the terrain's error tree on the way).
#include "content3d/terrain/terrain_entity.h"
#include "content3d/terrain/terrain_loading.h"
#include "engine3d/geom/collision.h"
#include "runtime/core/errors.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::headlessDevice();
  const std::string path = fuzz::writeInput(data, size, "heightmap");
  std::unique_ptr<Terrain> terrain;
  try {
    terrain.reset(loadTerrain(path));
  } catch (const tvEx&) {
    return 0; // refused with a runtime error, as a program sees it
  }
  const float extent = float(terrain->getSize());
  Collision c;
  terrain->collide({{-1, 2, -1}, {extent + 2, -3, extent + 2}}, 0.5f, c, Transform());
  return 0;
}
