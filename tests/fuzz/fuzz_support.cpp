// The fuzz targets' scratch files and headless graphics device.
#include "tests/fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "content3d/loaders/mesh_loader.h"
#include "engine3d/world/animator.h"
#include "engine3d/geom/collision.h"
#include "engine3d/mesh/mesh_model.h"
#include "engine3d/world/model.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "platform/video/display.h"

namespace fuzz {

namespace {

// Runs as an exit handler, so it uses the error_code form of remove_all: an exception leaving such
// a handler would end the process through std::terminate.
void removeScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratchDirectory(), ignored);
}

} // namespace

const std::string& scratchDirectory() {
  static const std::string dir = [] {
    // Memory-backed when the system has it: every run writes one file.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // mkdtemp overwrites the six X characters in place, so the string must be writable; afterwards
    // it holds the directory's real name.
    std::string pattern = std::string(base) + "/torva-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  // Registered only after dir is constructed. Exit handlers and static destructors run in reverse
  // order, so removeScratch still finds the string alive.
  static const bool cleanup = (std::atexit(removeScratch), true);
  (void)cleanup;
  return dir;
}

std::string writeInput(const uint8_t* data, size_t size, const std::string& name) {
  const std::string path = scratchDirectory() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // Empty input skips fwrite and leaves an empty file. fclose is checked as well, because buffered
  // bytes may fail to reach the file only at that point.
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

GraphicsDevice& headlessDevice() {
  static GraphicsDevice* device = [] {
    // Held by a plain pointer that is not deleted here, so no static destructor tears the device
    // down at exit.
    auto* d = new GraphicsDevice(nullptr, std::make_unique<platform::NullDisplay>(64, 48, platform::kX8R8G8B8));
    activeGraphicsDevice = d;
    return d;
  }();
  return *device;
}

namespace {

// Entities that are not models are passed over, but their children are still visited.
void sweepTree(Entity& e) {
  if (Model* m = e.asModel()) {
    Collision c;
    m->collide({{-100, 50, -100}, {200, -100, 200}}, 1.0f, c, Transform());
  }
  for (Entity* child : e.getChildren()) sweepTree(*child);
}

} // namespace

void readModel(MeshLoader& reader, const char* name, const uint8_t* data, size_t size) {
  headlessDevice();
  // Whole models, models without animation, animation only.
  const int mode = int(size % 3);
  std::unique_ptr<MeshModel> root = reader.load(writeInput(data, size, name), Transform(), mode);
  if (!root) return;
  if (Animator* a = root->getAnimator()) {
    a->animate(Animator::kPingPong, 1.5f, 0, 0);
    for (int i = 0; i < 4; ++i) a->update(0.75f);
  }
  sweepTree(*root);
}

} // namespace fuzz
