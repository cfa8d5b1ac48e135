// Irrlicht's getMesh on its null video driver: textures are decoded into
// images but never uploaded.
#include "irrlicht_peer.h"

#include <irrlicht.h>

struct IrrlichtPeer::Device {
  irr::IrrlichtDevice* irr;
};

IrrlichtPeer::IrrlichtPeer() {
  irr::IrrlichtDevice* d = irr::createDevice(irr::video::EDT_NULL, irr::core::dimension2d<irr::u32>(640, 480));
  if (!d) return;
  d->getLogger()->setLogLevel(irr::ELL_NONE);
  device_ = new Device{d};
}

IrrlichtPeer::~IrrlichtPeer() {
  if (!device_) return;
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
