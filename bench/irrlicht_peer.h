// Irrlicht as a loading peer, behind a small interface: its headers do not
// build as C++20, so its one translation unit is built as C++17.
#pragma once

#include <memory>

class IrrlichtPeer {
public:
  IrrlichtPeer();
  ~IrrlichtPeer();
  IrrlichtPeer(const IrrlichtPeer&) = delete;
  IrrlichtPeer& operator=(const IrrlichtPeer&) = delete;

  bool open() const { return device_ != nullptr; }
  // getMesh, then the mesh dropped from the cache; the textures it loaded are
  // dropped too unless kept.
  bool load(const char* path, bool keepTextures);
  void dropTextures();

  // A model kept loaded to be animated: each frame call makes the mesh of one
  // animation time over all its key frames (interpolated between two, with
  // its box), as drawing it would; time is in key frames.
  bool startAnimation(const char* path);
  void animationFrame(float time);
  void stopAnimation();

private:
  struct Device;
  Device* device_ = nullptr; // Irrlicht's own counted object, dropped in the destructor
};
