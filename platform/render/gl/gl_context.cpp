// The OSMesa context: created in the BGRA format with a depth buffer and bound
// to whatever memory the current frame target is.
#include "platform/render/gl/gl_context.h"

#include <GL/osmesa.h>

namespace platform {

struct GLContext::Impl {
  OSMesaContext context = nullptr;
  uint32_t fallback = 0; // a 1 x 1 target so that state can be set before any frame
  uint32_t* pixels = nullptr;
  int width = 0, height = 0, pitch = 0;
};

std::unique_ptr<GLContext> GLContext::create(int depthBits) {
  const int depth = depthBits <= 16 ? 16 : 24;
  const int attributes[] = {OSMESA_FORMAT, OSMESA_BGRA,  OSMESA_DEPTH_BITS, depth, OSMESA_STENCIL_BITS, 0,
                            OSMESA_ACCUM_BITS, 0, OSMESA_PROFILE, OSMESA_COMPAT_PROFILE, 0};
  auto impl = std::make_unique<Impl>();
  impl->context = OSMesaCreateContextAttribs(attributes, nullptr);
  if (!impl->context) return nullptr;
  std::unique_ptr<GLContext> c(new GLContext(std::move(impl), depth));
  if (!c->bind(&c->impl_->fallback, 1, 1, 4)) return nullptr;
  return c;
}

GLContext::GLContext(std::unique_ptr<Impl> impl, int depthBits) : impl_(std::move(impl)), depthBits_(depthBits) {}

GLContext::~GLContext() {
  if (OSMesaGetCurrentContext() == impl_->context) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
  OSMesaDestroyContext(impl_->context);
}

bool GLContext::bind(uint32_t* pixels, int width, int height, int pitch) {
  if (!pixels || width <= 0 || height <= 0 || pitch < width * 4 || pitch % 4) return false;
  if (!OSMesaMakeCurrent(impl_->context, pixels, GL_UNSIGNED_BYTE, width, height)) return false;
  OSMesaPixelStore(OSMESA_ROW_LENGTH, pitch / 4);
  OSMesaPixelStore(OSMESA_Y_UP, 0);
  impl_->pixels = pixels, impl_->width = width, impl_->height = height, impl_->pitch = pitch;
  return true;
}

void GLContext::makeCurrent() {
  if (OSMesaGetCurrentContext() != impl_->context)
    bind(impl_->pixels, impl_->width, impl_->height, impl_->pitch);
}

} // namespace platform
