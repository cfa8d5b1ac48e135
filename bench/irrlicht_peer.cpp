// Irrlicht's getMesh on its null video driver: textures are decoded into
// images but never uploaded.
#include "irrlicht_peer.h"

#include <irrlicht.h>

struct IrrlichtPeer::Device {
  irr::IrrlichtDevice* irr;
  irr::scene::IAnimatedMesh* animated = nullptr; // in the mesh cache while animated
};

IrrlichtPeer::IrrlichtPeer() {
  irr::IrrlichtDevice* d = irr::createDevice(irr::video::EDT_NULL, irr::core::dimension2d<irr::u32>(640, 480));
  if (!d) return;
  d->getLogger()->setLogLevel(irr::ELL_NONE);
  device_ = new Device{d};
}

IrrlichtPeer::~IrrlichtPeer() {
  if (!device_) return;
  stopAnimation();
  device_->irr->drop();
  delete device_;
}

bool IrrlichtPeer::load(const char* path, bool keepTextures) {
  irr::scene::ISceneManager* smgr = device_->irr->getSceneManager();
  irr::scene::IAnimatedMesh* mesh = smgr->getMesh(path);
  if (!mesh) return false;
  smgr->getMeshCache()->removeMesh(mesh);
  if (!keepTextures) dropTextures();
  return true;
}

void IrrlichtPeer::dropTextures() { device_->irr->getVideoDriver()->removeAllTextures(); }

bool IrrlichtPeer::startAnimation(const char* path) {
  stopAnimation();
  device_->animated = device_->irr->getSceneManager()->getMesh(path);
  return device_->animated && device_->animated->getFrameCount() > 1;
}

// Irrlicht counts MD2 animation time in eighths of a key frame.
void IrrlichtPeer::animationFrame(float time) {
  irr::scene::IAnimatedMesh* m = device_->animated;
  const irr::s32 end = irr::s32(m->getFrameCount()) - 1;
  m->getMesh(irr::s32(time * 8) % (end + 1), 255, 0, end);
}

void IrrlichtPeer::stopAnimation() {
  if (!device_->animated) return;
  device_->irr->getSceneManager()->getMeshCache()->removeMesh(device_->animated);
  device_->animated = nullptr;
}
