// 3D frames through the Scene on Mesa's software rasteriser at 640 x 480:
// 400 cubes (4,800 triangles) each drawn with its own world matrix under two
// lights, untextured, textured with a mip-mapped texture, and textured with a
// 2D overlay drawn on the frame each time and a partial viewport clear (so
// every frame takes the canvas in again). Prints milliseconds per frame and
// triangles per second, and for the first two the same scene drawn by a plain
// OpenGL program on the same Mesa and by Irrlicht's OpenGL driver (its own
// program, on an Xvfb server of ours), with our speed as a multiple of theirs.
// Best of several interleaved repetitions, since the machine is shared.
// bench_scene FILE.bmp also writes the last textured frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <functional>
#include <memory>

#include "engine3d/geom/geometry.h"
#include "engine3d/scene/device_mesh.h"
#include "engine3d/scene/scene.h"
#include "engine3d/scene/texture.h"
#include "media/gfx/bmp_file.h"
#include "media/gfx/canvas.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "platform/render/gl/gl_render_device.h"
#include "platform/video/display.h"
#include "peer_program.h"
#include "plain_gl_scene.h"
#include "xvfb_server.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kGrid = 20;

// One cube of side 2: four vertices per face, clockwise seen from outside.
DeviceMesh* makeCube(GraphicsDevice& gd) {
  DeviceMesh* m = createMesh(gd, 24, 12);
  DeviceVertex* v = m->lock();
  uint16_t* idx = m->indices();
  const Vector normals[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    const Vector n = normals[f];
    const Vector up = n.y != 0 ? Vector{0, 0, 1} : Vector{0, 1, 0};
    const Vector right = up.cross(n.negated());
    const Vector corners[4] = {up.sub(right), up.add(right), right.sub(up), right.add(up).negated()};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int c = 0; c < 4; ++c) {
      const Vector p = n.add(corners[c]);
      v[f * 4 + c] = {p.x, p.y, p.z, n.x, n.y, n.z, 0xFFFFFFFFu, us[c], vs[c], us[c], vs[c]};
    }
    const uint16_t b = uint16_t(f * 4);
    const uint16_t tri[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
    std::copy(tri, tri + 6, idx + f * 6);
  }
  m->unlock();
  return m;
}

double measure(int frames, const std::function<void(int)>& frame) {
  frame(0); // warm-up: textures uploaded, shaders compiled
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= frames; ++i) frame(i);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
}

} // namespace

int main(int argc, char** argv) {
  GraphicsDevice gd(nullptr, std::make_unique<platform::NullDisplay>(kWidth, kHeight));
  activeGraphicsDevice = &gd;
  Scene* scene = createScene(gd);
  if (!scene) {
    std::printf("no scene\n");
    return 1;
  }
  DeviceMesh* cube = makeCube(gd);
  Texture checker;
  checker.create(64, 64, kCanvasColorTexture | kCanvasMipmapped, 1);
  Canvas* c = checker.getFrame(0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      c->setColor((x + y) % 2 ? 0xFFD040 : 0x3060C0);
      c->rect(x * 8, y * 8, 8, 8, true);
    }

  DeviceLight* sun = scene->createLight(1);
  sun->setDirection(Vector{1, -1, 2}.normalized());
  DeviceLight* lamp = scene->createLight(2);
  lamp->setColor({1, 0.6f, 0.3f});
  lamp->setPosition({0, 10, 20});
  lamp->setRange(20);
  scene->setAmbient({0.2f, 0.2f, 0.2f});

  BrushState plain, textured;
  textured.layers[0].canvas = checker.getFrame(0);
  textured.layers[0].blend = kBlendMultiply;

  auto frame = [&](const BrushState& brush, bool overlay, int i) {
    scene->begin(nullptr);
    scene->setViewport(0, overlay ? 40 : 0, kWidth, overlay ? kHeight - 40 : kHeight);
    scene->clear({0.1f, 0.1f, 0.15f}, 1, 1, true, true);
    scene->setProjection(1, 200, 1, float(kHeight) / kWidth);
    scene->setViewMatrix(nullptr);
    for (int gy = 0; gy < kGrid; ++gy)
      for (int gx = 0; gx < kGrid; ++gx) {
        Transform t;
        t.matrix = rotationMatrix(0.02f * float(i + gx), 0.03f * float(i + gy), 0);
        t.position = {float(gx - kGrid / 2) * 3.0f + 1.5f, float(gy - kGrid / 2) * 3.0f + 1.5f, 45};
        scene->setWorldMatrix(&t);
        scene->setBrush(brush);
        scene->render(cube, 0, 24, 0, 12);
      }
    scene->end();
    if (overlay) {
      Canvas* back = gd.getBackCanvas();
      back->setColor(0xFFFFFF);
      back->rect(10, 10, 200, 20, true);
    }
  };

  const int triangles = kGrid * kGrid * 12, frames = 60, repetitions = 5;
  struct Run {
    const char* name;
    const BrushState& brush;
    bool overlay;
    int peer; // -1 none, else textured or not
    double ms = 1e9, peerMs = 1e9, irrlichtMs = 1e9;
  } runs[] = {{"lit", plain, false, 0},
              {"lit, textured", textured, false, 1},
              {"lit, textured, 2D overlay", textured, true, -1}};
  std::printf("%d cubes, %d triangles, %d x %d", kGrid * kGrid, triangles, kWidth, kHeight);
  if (auto* gl = dynamic_cast<platform::GLRenderDevice*>(scene->getDevice()))
    std::printf(", through %s on %s", gl->backend() == platform::GLBackend::egl ? "EGL" : "OSMesa",
                gl->renderer().c_str());
  std::printf("\n");
  Xvfb server;
  for (int rep = 0; rep < repetitions; ++rep)
    for (Run& r : runs) {
      r.ms = std::min(r.ms, measure(frames, [&](int i) { frame(r.brush, r.overlay, i); }));
      if (r.peer >= 0) {
        const double peer = plainGLFrameMs(frames, r.peer != 0, kWidth, kHeight, kGrid);
        if (peer > 0) r.peerMs = std::min(r.peerMs, peer);
        const double irrlicht =
            peerFrameMs(server.display, "peer_irrlicht_scene", std::to_string(frames) + (r.peer ? " 1" : " 0"));
        if (irrlicht > 0) r.irrlichtMs = std::min(r.irrlichtMs, irrlicht);
      }
    }
  for (const Run& r : runs) {
    std::printf("%-28s %7.2f ms/frame  %6.0f frames/s  %5.2f M triangles/s", r.name, r.ms, 1000 / r.ms,
                triangles / r.ms / 1000);
    if (r.peer >= 0 && r.peerMs < 1e9)
      std::printf("   plain GL %6.2f ms/frame  ratio %.2f", r.peerMs, r.peerMs / r.ms);
    if (r.peer >= 0 && r.irrlichtMs < 1e9)
      std::printf("   Irrlicht %6.2f ms/frame  ratio %.2f", r.irrlichtMs, r.irrlichtMs / r.ms);
    std::printf("\n");
  }
  if (argc > 1) {
    frame(textured, false, 0);
    saveCanvasBMP(*gd.getBackCanvas(), argv[1]);
  }
  activeGraphicsDevice = nullptr;
  return 0;
}
