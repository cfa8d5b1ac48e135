// The Irrlicht peer of bench_scene, a program of its own so that Irrlicht's
// OpenGL (GLX) stays out of the benchmark's process: the same 400 lit turning
// cubes at 640 x 480 (24 vertices and 12 triangles each, a directional and a
// point light, ambient 0.2, a mip-mapped 64 x 64 checker with trilinear
// filtering when textured) in an Irrlicht OpenGL window on the X display.
//   peer_irrlicht_scene FRAMES TEXTURED   prints milliseconds per frame
#include <irrlicht.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

using namespace irr;

namespace {

// These must match bench_scene's own constants, or the two programs would be timing different
// scenes.
constexpr int kWidth = 640, kHeight = 480, kGrid = 20;

// Builds one cube of side 2 with four vertices of its own per face, so that each face keeps a flat
// normal. The caller gets the mesh with one reference and must drop it.
scene::SMesh* cubeMesh() {
  auto* buffer = new scene::SMeshBuffer();
  const core::vector3df normals[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    const core::vector3df n = normals[f];
    // Any axis at right angles to the normal will do as up; the top and bottom faces take z
    // because y is their normal.
    const core::vector3df up = n.Y != 0 ? core::vector3df(0, 0, 1) : core::vector3df(0, 1, 0);
    const core::vector3df right = up.crossProduct(-n);
    // Corners run clockwise seen from outside, from the upper left. For normal (0, 0, -1), right
    // is (1, 0, 0) and the first vertex lands at (-1, 1, -1).
    const core::vector3df corners[4] = {up - right, up + right, right - up, -(right + up)};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int c = 0; c < 4; ++c)
      buffer->Vertices.push_back(video::S3DVertex(n + corners[c], n, video::SColor(255, 255, 255, 255), {us[c], vs[c]}));
    // The face's first vertex: face 2 starts at 8 and gives the triangles 8, 9, 10 and 8, 10, 11.
    const u16 b = u16(f * 4);
    for (u16 i : {0, 1, 2, 0, 2, 3}) buffer->Indices.push_back(u16(b + i));
  }
  // The buffer's box has to be right first, because the mesh's box is put together from those of
  // its buffers.
  buffer->recalculateBoundingBox();
  auto* mesh = new scene::SMesh();
  mesh->addMeshBuffer(buffer);
  // The mesh holds its own reference by now, so this gives up only ours.
  buffer->drop();
  mesh->recalculateBoundingBox();
  return mesh;
}

} // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
  const bool textured = argc > 2 && std::atoi(argv[2]) != 0;
  IrrlichtDevice* device = createDevice(video::EDT_OPENGL, core::dimension2d<u32>(kWidth, kHeight), 32, false, false,
                                        false, nullptr);
  if (!device) return 1;
  device->getLogger()->setLogLevel(ELL_NONE);
  video::IVideoDriver* driver = device->getVideoDriver();
  scene::ISceneManager* smgr = device->getSceneManager();

  video::ITexture* texture = nullptr;
  if (textured) {
    video::IImage* image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(64, 64));
    // Squares of 8 pixels: pixel (8, 0) has the odd sum 1 and takes the first colour, pixel (8, 8)
    // the second.
    for (u32 y = 0; y < 64; ++y)
      for (u32 x = 0; x < 64; ++x)
        image->setPixel(x, y, (x / 8 + y / 8) % 2 ? video::SColor(255, 0xFF, 0xD0, 0x40)
                                                  : video::SColor(255, 0x30, 0x60, 0xC0));
    texture = driver->addTexture("checker", image);
    image->drop();
  }

  scene::SMesh* mesh = cubeMesh();
  scene::IMeshSceneNode* nodes[kGrid * kGrid];
  for (int gy = 0; gy < kGrid; ++gy)
    for (int gx = 0; gx < kGrid; ++gx) {
      // Positions run from -28.5 to 28.5 in steps of 3 both ways, centred on the view axis. All
      // nodes share the one mesh.
      scene::IMeshSceneNode* node = smgr->addMeshSceneNode(
          mesh, nullptr, -1, core::vector3df(float(gx - kGrid / 2) * 3.0f + 1.5f, float(gy - kGrid / 2) * 3.0f + 1.5f, 45));
      // At distance 45 the view reaches only about 22.5 to each side and 16.9 up and down, so the
      // outer cubes lie outside it. Without culling they are still submitted, as bench_scene
      // submits all of its cubes.
      node->setAutomaticCulling(scene::EAC_OFF);
      video::SMaterial& m = node->getMaterial(0);
      m.Lighting = true;
      m.NormalizeNormals = true;
      if (texture) {
        m.setTexture(0, texture);
        m.TextureLayer[0].TrilinearFilter = true;
      }
      nodes[gy * kGrid + gx] = node;
    }
  // The nodes keep the mesh alive from here on.
  mesh->drop();

  smgr->setAmbientLight(video::SColorf(0.2f, 0.2f, 0.2f));
  scene::ILightSceneNode* sun = smgr->addLightSceneNode(nullptr, core::vector3df(0, 0, 0), video::SColorf(1, 1, 1), 1000);
  sun->setLightType(video::ELT_DIRECTIONAL);
  // A directional light shines along its node's z axis, so the direction is turned into the
  // rotation that points z that way.
  sun->setRotation(core::vector3df(1, -1, 2).getHorizontalAngle());
  smgr->addLightSceneNode(nullptr, core::vector3df(0, 10, 20), video::SColorf(1, 0.6f, 0.3f), 20);

  scene::ICameraSceneNode* camera = smgr->addCameraSceneNode(nullptr, core::vector3df(0, 0, 0), core::vector3df(0, 0, 1));
  camera->setNearValue(1);
  camera->setFarValue(200);
  camera->setAspectRatio(float(kWidth) / kHeight);
  // Irrlicht wants the vertical angle: 2 * atan(0.375), about 41 degrees, which makes the view as
  // wide as it is far.
  camera->setFOV(2 * std::atan(0.5f * kHeight / kWidth));

  auto frame = [&](int i) {
    // The angles are bench_scene's radians, turned into the degrees that nodes take: frame 10 at
    // gx 5 gives 0.3, about 17.2 degrees.
    for (int gy = 0; gy < kGrid; ++gy)
      for (int gx = 0; gx < kGrid; ++gx)
        nodes[gy * kGrid + gx]->setRotation(
            core::vector3df(0.02f * float(i + gx), 0.03f * float(i + gy), 0) * core::RADTODEG);
    device->run();
    driver->beginScene(true, true, video::SColor(255, 25, 25, 38));
    smgr->drawAll();
    driver->endScene();
  };
  // An untimed first frame, so that one-time set-up in the driver stays out of the figure. The
  // timed frames then count from 1, as in bench_scene.
  frame(0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= frames; ++i) frame(i);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f\n", ms / frames);
  device->drop();
  return 0;
}
