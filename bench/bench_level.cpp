// The OpenArena level oa_dm1 (Debian's openarena-081-maps, its textures from
// openarena-081-textures, both read out of their pk3 files into a directory of
// ours) drawn 360 times at 640 x 480 through RenderWorld, the camera turning
// one degree a frame at a place inside the level, against Irrlicht drawing the
// same level from the same place through its octree scene node
// (peer_irrlicht_level, a program of its own on an Xvfb server of ours). Best
// of three interleaved runs; prints milliseconds per frame and our speed as a
// multiple of Irrlicht's.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "content3d/bsp/bsp_model.h"
#include "engine3d/scene/scene.h"
#include "engine3d/scene/texture.h"
#include "engine3d/world/camera.h"
#include "engine3d/world/world.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "platform/video/display.h"
#include "peer_program.h"
#include "xvfb_server.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 360, kRuns = 3;
const char* const kMaps = "/usr/share/games/openarena/baseoa/pak1-maps.pk3";
const char* const kTextures = "/usr/share/games/openarena/baseoa/pak4-textures.pk3";

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p); // (its status is not looked at: the output tells)
  }
  return out;
}

// A directory of our own for the level and its textures, gone with the object.
struct TempDir {
  char path[32] = "/tmp/bench_level.XXXXXX";
  bool made = mkdtemp(path) != nullptr;
  std::string file(const char* name) const { return std::string(path) + "/" + name; }
  ~TempDir() {
    std::error_code ignored;
    if (made) std::filesystem::remove_all(path, ignored);
  }
};

} // namespace

int main() {
  TempDir dir;
  if (!dir.made) return 1;
  const std::string bsp = dir.file("oa_dm1.bsp");
  const std::string unpack = "unzip -p " + std::string(kMaps) + " maps/oa_dm1.bsp > " + bsp + " && unzip -qq -o " +
                             kTextures + " 'textures/*' -d " + dir.path + " && echo ok";
  if (run(unpack) != "ok\n") {
    std::printf("level: no %s or %s (openarena-081-maps, -textures) or no unzip\n", kMaps, kTextures);
    return 0;
  }
  // Texture names in the level are relative to the game's directory.
  if (chdir(dir.path) != 0) return 1;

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
  int textures = 0;
  for (const Texture& t : data.getTextures()) textures += t.getFrame(0) != nullptr;

  // Irrlicht reads the level in file coordinates; ours are (-y, z, x) of them,
  // and Irrlicht's (x, z, y).
  Xvfb server;
  const std::string peerArguments = std::string(dir.path) + " " + bsp + " " + std::to_string(kFrames) + " " +
                                    std::to_string(eye.z) + " " + std::to_string(eye.y) + " " + std::to_string(-eye.x);

  double ours = 1e9, irrlicht = 1e9;
  for (int r = 0; r < kRuns; ++r) {
    world.render(1); // warm-up: lightmaps uploaded
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      camera.setLocalRotation(quatYaw(float(i) * kDegToRad));
      world.render(1);
    }
    ours = std::min(ours, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                              kFrames);
    const double ms = peerFrameMs(server.display, "peer_irrlicht_level", peerArguments);
    if (ms > 0) irrlicht = std::min(irrlicht, ms);
  }
  world.remove(level.get());
  world.remove(&camera);
  std::printf("level oa_dm1 (%d textures), %d frames turning, %d x %d: %.2f ms/frame", textures, kFrames, kWidth,
              kHeight, ours);
  if (irrlicht < 1e9) std::printf("   Irrlicht (octree) %.2f ms/frame  ratio %.2f", irrlicht, irrlicht / ours);
  std::printf("\n");
  level.reset();
  activeGraphicsDevice = nullptr;
  return 0;
}
