// The OpenArena level oa_dm1 (Debian's openarena-081-maps, read out of its
// pk3) drawn 360 times at 640 x 480 through RenderWorld, the camera turning one
// degree a frame at a place inside the level. The package holds no textures, so
// the level shows its lightmaps. Best of three runs; prints milliseconds per
// frame. (Irrlicht's level loader makes no geometry from faces whose textures
// are missing, so it has nothing to draw from this package alone.)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "content3d/bsp/bsp_model.h"
#include "engine3d/scene/scene.h"
#include "engine3d/world/camera.h"
#include "engine3d/world/world.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "platform/video/display.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 360, kRuns = 3;
const char* const kPak = "/usr/share/games/openarena/baseoa/pak1-maps.pk3";

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p); // (its status is not looked at: the output tells)
  }
  return out;
}

// A directory of our own for the level file, gone with the object.
struct TempDir {
  char path[32] = "/tmp/bench_level.XXXXXX";
  bool made = mkdtemp(path) != nullptr;
  std::string file(const char* name) const { return std::string(path) + "/" + name; }
  ~TempDir() {
    if (!made) return;
    unlink(file("oa_dm1.bsp").c_str());
    rmdir(path);
  }
};

} // namespace

int main() {
  TempDir dir;
  if (!dir.made) return 1;
  const std::string bsp = dir.file("oa_dm1.bsp");
  if (run("unzip -p " + std::string(kPak) + " maps/oa_dm1.bsp > " + bsp + " && echo ok") != "ok\n") {
    std::printf("level: no %s (openarena-081-maps) or no unzip\n", kPak);
    return 0;
  }

  GraphicsDevice gd(nullptr, std::make_unique<platform::NullDisplay>(kWidth, kHeight));
  activeGraphicsDevice = &gd;
  Scene* scene = createScene(gd);
  auto level = loadBSP(bsp, 0);
  if (!scene || !level || !level->getData().isLoaded()) {
    std::printf("level: oa_dm1 did not load\n");
    return 1;
  }
  // A place inside the level: the first point with a cluster on a walk from
  // the middle of the level's box.
  const BSPData& data = level->getData();
  const Box& box = data.getRoot()->box;
  Vector eye = box.centre();
  for (int step = 0; step < 64 && data.clusterAt(eye) < 0; ++step)
    eye = box.centre().add(Vector{float(step % 8 - 4), float(step / 8 - 4) * 0.5f, float(step % 5 - 2)}.scaled(
        (box.max.x - box.min.x) / 16));

  World world(scene);
  Camera camera;
  camera.setViewport(0, 0, kWidth, kHeight);
  camera.setRange(1, 10000);
  camera.setLocalPosition(eye);
  world.add(&camera);
  world.add(level.get());

  double ours = 1e9;
  for (int r = 0; r < kRuns; ++r) {
    world.render(1); // warm-up: lightmaps uploaded
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      camera.setLocalRotation(quatYaw(float(i) * kDegToRad));
      world.render(1);
    }
    ours = std::min(ours, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                              kFrames);
  }
  world.remove(level.get());
  world.remove(&camera);
  std::printf("level oa_dm1, %d frames turning, %d x %d: %.2f ms/frame\n", kFrames, kWidth, kHeight, ours);
  level.reset();
  activeGraphicsDevice = nullptr;
  return 0;
}
