// An offscreen OpenGL context on Mesa's software rasteriser (OSMesa), drawing
// straight into client memory: 32-bit BGRA pixels, rows top down, any pitch.
// No display or window is needed, so 3D frames render the same headless.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class GLContext {
public:
  // A compatibility-profile context with a depth buffer of about depthBits
  // (16, 24 or 32); null when Mesa cannot make one.
  static std::unique_ptr<GLContext> create(int depthBits);
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  // Makes the context current on the given pixels (pitch in bytes, a multiple
  // of 4); drawing lands in that memory. False when Mesa refuses.
  bool bind(uint32_t* pixels, int width, int height, int pitch);
  // Makes the context current again on what it was last bound to (another GL
  // user on this thread may have switched contexts).
  void makeCurrent();
  int depthBits() const { return depthBits_; }

private:
  struct Impl;
  explicit GLContext(std::unique_ptr<Impl> impl, int depthBits);
  std::unique_ptr<Impl> impl_;
  int depthBits_;
};

} // namespace platform
