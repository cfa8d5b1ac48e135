// An offscreen OpenGL context that draws frames into client memory: 32-bit
// BGRA pixels, rows top down, any pitch. No display or window is needed, so 3D
// frames render the same headless.
//
// Two ways to have one:
// - EGL: a device display (a GPU's driver) or Mesa's surfaceless display (the
//   GPU's render node where there is one, llvmpipe where there is none), drawing
//   into a framebuffer object whose pixels are read into the memory at finish().
// - OSMesa: Mesa's software rasteriser drawing into the memory itself.
// TORVA_GL=egl or TORVA_GL=osmesa forces one; otherwise EGL is tried first and
// OSMesa taken when EGL cannot be had.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/render/gl/gl_functions.h"

namespace platform {

enum class GLBackend { egl, osmesa };

// The backends to try, in order, for a TORVA_GL value (null: unset). Unknown
// values choose as if unset.
struct GLBackendChoice {
  GLBackend first;
  bool fallback; // whether the other one is tried when the first fails
};
GLBackendChoice glBackendChoice(const char* setting);

class GLContext {
public:
  // A compatibility-profile context with a depth buffer of about depthBits
  // (16, 24 or 32), as TORVA_GL chooses; null when none can be made.
  static std::unique_ptr<GLContext> create(int depthBits);
  // A context of the given backend only.
  static std::unique_ptr<GLContext> create(int depthBits, GLBackend backend);
  virtual ~GLContext() = default;
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  // Makes the context current on the given pixels (pitch in bytes, a multiple
  // of 4); frames are drawn for that memory. False when the driver refuses.
  virtual bool bind(uint32_t* pixels, int width, int height, int pitch) = 0;
  // Makes the context current again on what it was last bound to (another GL
  // user on this thread may have switched contexts).
  virtual void makeCurrent() = 0;
  // Drawing done: the pixels of the rectangle (top-down rows, clipped to the
  // target) are in the bound memory once this returns. Without keepAlpha the
  // fourth byte of each pixel there stays as it was.
  virtual void finish(int x, int y, int width, int height, bool keepAlpha) = 0;
  // Whether finish keeps the target's alpha bytes whatever the frame wrote (so
  // that the frame itself need not mask them).
  virtual bool keepsAlphaAtFinish() const = 0;
  // No longer current on this thread (another context is about to be).
  virtual void release() = 0;

  const GLFunctions& gl() const { return gl_; }
  GLBackend backend() const { return backend_; }
  // The driver's renderer string, such as "llvmpipe (LLVM 15.0.6, 256 bits)".
  const std::string& renderer() const { return renderer_; }
  int depthBits() const { return depthBits_; }

protected:
  GLContext(GLBackend backend, int depthBits) : backend_(backend), depthBits_(depthBits) {}
  GLFunctions gl_;
  GLBackend backend_;
  int depthBits_;
  std::string renderer_;
};

} // namespace platform
