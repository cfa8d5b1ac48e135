// Terrains of a size and from heightmap images. The image is read once into a
// system-memory 32-bit canvas; its heights go into the grid without touching
// the error tree, which the first render or collision builds in one pass.
#include "content3d/terrain/terrain_loading.h"

#include <algorithm>
#include <memory>
#include <new>

#include "content3d/terrain/terrain_entity.h"
#include "media/gfx/canvas.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "runtime/core/errors.h"

namespace {

const char* const kIllegalSize = "Illegal terrain size";

// A terrain whose tables do not fit in memory counts as an illegal size.
std::unique_ptr<Terrain> makeTerrain(int shift) {
  try {
    return std::make_unique<Terrain>(shift);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Frees the heightmap canvas on every way out.
struct CanvasRelease {
  Canvas* canvas;
  ~CanvasRelease() { canvas->getDevice()->freeCanvas(canvas); }
};

} // namespace

int terrainGridShift(int size) {
  int shift = 0;
  while (shift < kMaxTerrainShift && (1 << shift) < size) ++shift;
  return (1 << shift) == size ? shift : -1;
}

Terrain* createTerrain(int gridSize) {
  const int shift = terrainGridShift(gridSize);
  std::unique_ptr<Terrain> terrain = shift < 0 ? nullptr : makeTerrain(shift);
  if (!terrain) raiseRuntimeError(kIllegalSize);
  return terrain.release();
}

Terrain* loadTerrain(const std::string& file) {
  Canvas* canvas = activeGraphicsDevice ? activeGraphicsDevice->loadCanvas(file, kCanvasSystemARGB) : nullptr;
  if (!canvas) raiseRuntimeError("Unable to load heightmap image");
  CanvasRelease release{canvas};
  const int size = canvas->getWidth();
  if (size != canvas->getHeight()) raiseRuntimeError("Terrain must be square");
  const int shift = terrainGridShift(size);
  std::unique_ptr<Terrain> terrain = shift < 0 ? nullptr : makeTerrain(shift);
  if (!terrain) raiseRuntimeError(kIllegalSize);

  canvas->lock();
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j) {
      const uint32_t argb = canvas->getPixelFast(j, i);
      const uint32_t brightest = std::max({(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF});
      terrain->setHeight(j, size - 1 - i, float(brightest) / 255.0f, false);
    }
  canvas->unlock();
  return terrain.release();
}
