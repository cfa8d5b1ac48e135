// The Irrlicht peer of bench_level, a program of its own so that Irrlicht's
// OpenGL (GLX) stays out of the benchmark's process: the level drawn through
// an octree scene node at 640 x 480 from the given place (Irrlicht's
// coordinates), the camera turning one degree a frame, its textures found in
// the directory given (as RenderWorld finds them).
//   peer_irrlicht_level DIR FILE.bsp FRAMES X Y Z   prints milliseconds per frame
#include <irrlicht.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace irr;

int main(int argc, char** argv) {
  if (argc < 7) return 2;
  const int frames = std::atoi(argv[3]);
  const core::vector3df eye(float(std::atof(argv[4])), float(std::atof(argv[5])), float(std::atof(argv[6])));
  IrrlichtDevice* device =
      createDevice(video::EDT_OPENGL, core::dimension2d<u32>(640, 480), 32, false, false, false, nullptr);
  if (!device) return 1;
  device->getLogger()->setLogLevel(ELL_NONE);
  device->getFileSystem()->addFileArchive(argv[1], true, false, io::EFAT_FOLDER);
  video::IVideoDriver* driver = device->getVideoDriver();
  scene::ISceneManager* smgr = device->getSceneManager();
  scene::IAnimatedMesh* mesh = smgr->getMesh(argv[2]);
  if (!mesh || !mesh->getMesh(0) || mesh->getMesh(0)->getMeshBufferCount() == 0) return 1;
  smgr->addOctreeSceneNode(mesh->getMesh(0), nullptr, -1, 1024);
  scene::ICameraSceneNode* camera = smgr->addCameraSceneNode(nullptr, eye);
  camera->setNearValue(1);
  camera->setFarValue(10000);
  camera->setAspectRatio(640.0f / 480.0f);
  camera->setFOV(2 * std::atan(0.75f)); // 90 degrees across, as the Camera's zoom 1

  auto frame = [&](int i) {
    const float yaw = float(i) * core::DEGTORAD;
    camera->setTarget(eye + core::vector3df(std::sin(yaw), 0, std::cos(yaw)));
    device->run();
    driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
    smgr->drawAll();
    driver->endScene();
  };
  frame(0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame(i);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f\n", ms / frames);
  device->drop();
  return 0;
}
