// The two offscreen contexts: EGL with a framebuffer object read back into the
// target memory, and OSMesa drawing into the target memory itself. One thread
// may hold contexts of both kinds, so each one making itself current first lets
// go of the one that was current on the thread before.
#include "platform/render/gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {

// The comparison is exact and case-sensitive, so "EGL" counts as unknown. A recognised name
// switches the fallback off: a forced backend that cannot be had gives no context, not the other
// kind.
GLBackendChoice glBackendChoice(const char* setting) {
  if (setting && std::strcmp(setting, "osmesa") == 0) return {GLBackend::osmesa, false};
  if (setting && std::strcmp(setting, "egl") == 0) return {GLBackend::egl, false};
  return {GLBackend::egl, true};
}

namespace {

// The context last made current on this thread by one of ours.
thread_local GLContext* currentContext = nullptr;

// A match counts only between blanks or the ends of the list, so a name that merely begins or
// continues a longer extension name is not taken for it. A null list, as a failed query returns,
// holds no words. The word must not be empty, since the search moves on by its length.
bool hasWord(const char* list, const char* word) {
  if (!list) return false;
  const size_t n = std::strlen(word);
  for (const char* p = list; (p = std::strstr(p, word)); p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// A request for 32 bits also gets 24. The result is what depthBits() later reports and what the
// EGL framebuffer picks its depth storage from.
int depthFor(int depthBits) { return depthBits <= 16 ? 16 : 24; }

// Copies a w x h block of rows bottom up (as GL reads them) into top-down BGRA
// rows at dst, from RGBA texels when swapRB; with keepAlpha each pixel keeps
// its fourth byte.
void storeRows(const uint32_t* src, int w, int h, uint8_t* dst, int pitch, bool swapRB, bool keepAlpha) {
  for (int row = 0; row < h; ++row) {
    // The source is packed tightly, w texels a row, while the target steps by pitch bytes. With h
    // = 3, target row 0 takes source row 2 and target row 2 takes source row 0.
    const uint32_t* from = src + size_t(h - 1 - row) * size_t(w);
    auto* to = reinterpret_cast<uint32_t*>(dst + size_t(row) * size_t(pitch));
    if (!swapRB && !keepAlpha) {
      std::memcpy(to, from, size_t(w) * 4);
    } else if (!swapRB) {
      // The top byte of the little-endian word is alpha: a target 0x80112233 under a source
      // 0xFF445566 becomes 0x80445566.
      for (int x = 0; x < w; ++x) to[x] = (to[x] & 0xFF000000u) | (from[x] & 0x00FFFFFFu);
    } else {
      // One loop serves both cases: with the mask set the fourth byte comes from the target, with
      // it zero from the source.
      const uint32_t alphaMask = keepAlpha ? 0xFF000000u : 0;
      for (int x = 0; x < w; ++x) {
        const uint32_t p = from[x];
        // RGBA bytes read as a little-endian word have red lowest. Green stays in place while red
        // and blue trade ends: 0xFF332211 gives 0x00112233, and the next line adds the alpha.
        const uint32_t bgr = (p & 0xFF00u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu);
        to[x] = bgr | (to[x] & alphaMask) | (p & 0xFF000000u & ~alphaMask);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// OSMesa

class OSMesaGLContext final : public GLContext {
public:
  // The context is bound to its own single pixel before the entry points are loaded, because
  // glGetString needs a current context. On a failed step the unique_ptr destroys the half-made
  // context.
  static std::unique_ptr<GLContext> create(int depthBits) {
    const int depth = depthFor(depthBits);
    const int attributes[] = {OSMESA_FORMAT,     OSMESA_BGRA, OSMESA_DEPTH_BITS, depth, OSMESA_STENCIL_BITS, 0,
                              OSMESA_ACCUM_BITS, 0,           OSMESA_PROFILE,    OSMESA_COMPAT_PROFILE, 0};
    OSMesaContext context = OSMesaCreateContextAttribs(attributes, nullptr);
    if (!context) return nullptr;
    std::unique_ptr<OSMesaGLContext> c(new OSMesaGLContext(context, depth));
    if (!c->bind(&c->fallback_, 1, 1, 4)) return nullptr;
    if (!c->gl_.load(&OSMesaGetProcAddress, false)) return nullptr;
    if (const GLubyte* r = c->gl_.glGetString(GL_RENDERER)) c->renderer_ = reinterpret_cast<const char*>(r);
    return c;
  }

  // Letting go first keeps currentContext from pointing at a destroyed object, which the next bind
  // on this thread would call.
  ~OSMesaGLContext() override {
    if (currentContext == this) release();
    OSMesaDestroyContext(context_);
  }

  bool bind(uint32_t* pixels, int width, int height, int pitch) override {
    // The row length is handed over in whole pixels, so the pitch must divide by 4 and hold a full
    // row: a width of 640 needs at least 2560 bytes, and 2562 is refused.
    if (!pixels || width <= 0 || height <= 0 || pitch < width * 4 || pitch % 4) return false;
    if (currentContext && currentContext != this) currentContext->release();
    if (!OSMesaMakeCurrent(context_, pixels, GL_UNSIGNED_BYTE, width, height)) return false;
    currentContext = this;
    // These settings belong to the current context, so they follow the make-current call. With
    // Y_UP off, row 0 is the top row and the frame needs no turning at finish.
    OSMesaPixelStore(OSMESA_ROW_LENGTH, pitch / 4);
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    pixels_ = pixels, width_ = width, height_ = height, pitch_ = pitch;
    return true;
  }

  void makeCurrent() override {
    // Our own record shows a switch between these contexts, OSMesa's shows a switch by someone
    // else. OSMesa names the memory whenever it makes a context current, hence the full bind with
    // the remembered target.
    if (currentContext != this || OSMesaGetCurrentContext() != context_) bind(pixels_, width_, height_, pitch_);
  }

  // The drawing already lies in the target, so waiting for it is enough. The rectangle and
  // keepAlpha have no effect here, which is why keepsAlphaAtFinish says false and the caller must
  // mask alpha while drawing.
  void finish(int, int, int, int, bool) override { gl_.glFinish(); }
  bool keepsAlphaAtFinish() const override { return false; }

  void release() override {
    if (OSMesaGetCurrentContext() == context_) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    if (currentContext == this) currentContext = nullptr;
  }

private:
  OSMesaGLContext(OSMesaContext context, int depth) : GLContext(GLBackend::osmesa, depth), context_(context) {}

  OSMesaContext context_;
  uint32_t fallback_ = 0; // a 1 x 1 target so that state can be set before any frame
  // Borrowed from the caller of bind and used again by makeCurrent, so the memory must live as
  // long as the context may draw into it.
  uint32_t* pixels_ = nullptr;
  int width_ = 0, height_ = 0, pitch_ = 0;
};

// ---------------------------------------------------------------------------
// EGL

// The display all EGL contexts share, initialised while one exists (one
// eglTerminate would end every context on it).
class EGLShared {
public:
  // A failed open leaves the count at zero: the caller then owes no release, and the next acquire
  // tries again.
  static EGLDisplay acquire() {
    std::lock_guard<std::mutex> lock(mutex());
    State& s = state();
    if (s.users == 0) {
      s.display = open();
      if (s.display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
    }
    ++s.users;
    return s.display;
  }
  static void release() {
    std::lock_guard<std::mutex> lock(mutex());
    State& s = state();
    if (s.users > 0 && --s.users == 0) {
      eglTerminate(s.display);
      s.display = EGL_NO_DISPLAY;
    }
  }

private:
  struct State {
    EGLDisplay display = EGL_NO_DISPLAY;
    int users = 0;
  };
  static State& state() {
    static State s;
    return s;
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  // Success leaves the display initialised for the caller; a display that was initialised but does
  // not serve is terminated here. Surfaceless support is required because the contexts are made
  // current without a surface.
  static bool usable(EGLDisplay d) {
    if (d == EGL_NO_DISPLAY) return false;
    if (!eglInitialize(d, nullptr, nullptr)) return false;
    const char* extensions = eglQueryString(d, EGL_EXTENSIONS);
    if (hasWord(extensions, "EGL_KHR_surfaceless_context") && eglBindAPI(EGL_OPENGL_API)) return true;
    eglTerminate(d);
    return false;
  }
  // A GPU's device display first; then Mesa's surfaceless one, which takes a
  // render node where there is one and llvmpipe otherwise.
  static EGLDisplay open() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (hasWord(client, "EGL_EXT_platform_device") && hasWord(client, "EGL_EXT_device_enumeration")) {
      auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
      auto queryString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
      EGLint count = 0;
      // The first call asks only for the number of devices. The second fills the array and sets
      // count to how many were written, which bounds the loop.
      if (queryDevices && queryString && queryDevices(0, nullptr, &count) && count > 0) {
        std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
        if (queryDevices(count, devices.data(), &count)) {
          for (EGLint i = 0; i < count; ++i) {
            // Software devices are passed over, so that a GPU is preferred and software rendering
            // is left to the surfaceless display below.
            if (hasWord(queryString(devices[size_t(i)], EGL_EXTENSIONS), "EGL_MESA_device_software")) continue;
            EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[size_t(i)], nullptr);
            if (usable(d)) return d;
          }
        }
      }
    }
    if (hasWord(client, "EGL_MESA_platform_surfaceless")) {
      EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (usable(d)) return d;
    }
    return EGL_NO_DISPLAY;
  }
};

// Gives eglGetProcAddress the plain signature that GLFunctions::load expects of a loader.
void (*eglLoader(const char* name))() { return eglGetProcAddress(name); }

class EGLGLContext final : public GLContext {
public:
  // Once the object exists its destructor owes the display's release, so a failing open() needs no
  // cleanup of its own.
  static std::unique_ptr<GLContext> create(int depthBits) {
    EGLDisplay display = EGLShared::acquire();
    if (display == EGL_NO_DISPLAY) return nullptr;
    std::unique_ptr<EGLGLContext> c(new EGLGLContext(display, depthFor(depthBits)));
    if (!c->open()) return nullptr;
    return c;
  }

  // Deleting the GL objects needs this context current, and the display goes last because the
  // context belongs to it. If open() failed before the entry points were loaded, the names are
  // still zero and no GL function is called.
  ~EGLGLContext() override {
    if (context_ != EGL_NO_CONTEXT) {
      makeCurrent();
      if (framebuffer_) gl_.glDeleteFramebuffers(1, &framebuffer_);
      if (renderbuffers_[0]) gl_.glDeleteRenderbuffers(2, renderbuffers_);
      release();
      eglDestroyContext(display_, context_);
    }
    EGLShared::release();
  }

  bool bind(uint32_t* pixels, int width, int height, int pitch) override {
    if (!pixels || width <= 0 || height <= 0 || pitch < width * 4 || pitch % 4) return false;
    makeCurrent();
    // Storage is made anew only when the size changes; another buffer of the same size costs just
    // the pointer and pitch.
    if ((width != width_ || height != height_) && !allocate(width, height)) return false;
    pixels_ = pixels, pitch_ = pitch;
    return true;
  }

  void makeCurrent() override {
    if (currentContext == this && eglGetCurrentContext() == context_) return;
    if (currentContext && currentContext != this) currentContext->release();
    // The bound API is per thread and decides which current context EGL means, so it is set before
    // the switch.
    eglBindAPI(EGL_OPENGL_API);
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return;
    currentContext = this;
  }

  void finish(int x, int y, int width, int height, bool keepAlpha) override {
    // Clipped to the target; GL counts rows from the bottom.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The far edges are taken from the unclipped origin: x = -10 with width 100 ends at 90, so 90
    // columns remain.
    const int x1 = std::min(x + width, width_), y1 = std::min(y + height, height_);
    if (!pixels_ || x1 <= x0 || y1 <= y0) {
      gl_.glFinish();
      return;
    }
    const int w = x1 - x0, h = y1 - y0;
    uint8_t* dst = reinterpret_cast<uint8_t*>(pixels_) + size_t(y0) * size_t(pitch_) + size_t(x0) * 4;
    gl_.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl_.glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    gl_.glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // This path overwrites whole pixels, so it is closed when the target's alpha must survive or
    // when the driver keeps RGBA.
    if (packInvert_ && !keepAlpha && !readRGBA_) {
      // Straight into the target, the driver turning the rows top down.
      gl_.glPixelStorei(GL_PACK_ROW_LENGTH, pitch_ / 4);
      gl_.glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
      // The block's lowest row comes first in GL's count: in a target 100 high, top-down rows 10
      // to 29 start at GL row 70.
      gl_.glReadPixels(x0, height_ - y1, w, h, GL_BGRA, GL_UNSIGNED_BYTE, dst);
      gl_.glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
      gl_.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
      return;
    }
    // In the driver's own order (a plain copy there), turned and swapped here.
    readback_.resize(size_t(w) * size_t(h));
    gl_.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl_.glReadPixels(x0, height_ - y1, w, h, readRGBA_ ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, readback_.data());
    storeRows(readback_.data(), w, h, dst, pitch_, readRGBA_, keepAlpha);
  }

  bool keepsAlphaAtFinish() const override { return true; }

  void release() override {
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (currentContext == this) currentContext = nullptr;
  }

private:
  EGLGLContext(EGLDisplay display, int depth) : GLContext(GLBackend::egl, depth), display_(display) {}

  // The steps depend on each other: the context must be current before loading, and the
  // framebuffer must be complete before its preferred read format can be asked for. A false return
  // leaves the cleanup to the destructor.
  bool open() {
    const char* extensions = eglQueryString(display_, EGL_EXTENSIONS);
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!hasWord(extensions, "EGL_KHR_no_config_context")) {
      const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
      EGLint found = 0;
      if (!eglChooseConfig(display_, wanted, &config, 1, &found) || found < 1) return false;
    }
    eglBindAPI(EGL_OPENGL_API);
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, nullptr);
    if (context_ == EGL_NO_CONTEXT) return false;
    makeCurrent();
    if (currentContext != this || !gl_.load(&eglLoader, true)) return false;
    if (const GLubyte* r = gl_.glGetString(GL_RENDERER)) renderer_ = reinterpret_cast<const char*>(r);
    const char* glExtensions = reinterpret_cast<const char*>(gl_.glGetString(GL_EXTENSIONS));
    packInvert_ = hasWord(glExtensions, "GL_MESA_pack_invert");
    gl_.glGenFramebuffers(1, &framebuffer_);
    gl_.glGenRenderbuffers(2, renderbuffers_);
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // A 1 x 1 target makes the framebuffer complete, so state can be set before the first bind.
    if (!allocate(1, 1)) return false;
    // Reading in the order the driver keeps the pixels is a copy; any other
    // order is converted texel by texel.
    GLint format = 0, type = 0;
    gl_.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
    gl_.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
    readRGBA_ = format == GL_RGBA && type == GL_UNSIGNED_BYTE;
    return true;
  }

  // Relies on framebuffer_ staying bound since open(). The size is recorded only after the
  // completeness check, so asking again for a size that failed allocates again.
  bool allocate(int width, int height) {
    gl_.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
    gl_.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl_.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[0]);
    gl_.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
    gl_.glRenderbufferStorage(GL_RENDERBUFFER, depthBits_ <= 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24, width,
                              height);
    gl_.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers_[1]);
    gl_.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (gl_.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    width_ = width, height_ = height;
    return true;
  }

  EGLDisplay display_;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLuint framebuffer_ = 0;
  GLuint renderbuffers_[2] = {};
  bool packInvert_ = false;
  bool readRGBA_ = false; // the driver keeps the pixels as RGBA
  int width_ = 0, height_ = 0, pitch_ = 0;
  uint32_t* pixels_ = nullptr;
  // Kept between frames so that its storage is reused.
  std::vector<uint32_t> readback_;
};

} // namespace

std::unique_ptr<GLContext> GLContext::create(int depthBits, GLBackend backend) {
  return backend == GLBackend::egl ? EGLGLContext::create(depthBits) : OSMesaGLContext::create(depthBits);
}

// With TORVA_GL unset, EGL is tried and then OSMesa; with "osmesa", a failure returns null at
// once.
std::unique_ptr<GLContext> GLContext::create(int depthBits) {
  const GLBackendChoice choice = glBackendChoice(std::getenv("TORVA_GL"));
  if (auto c = create(depthBits, choice.first)) return c;
  if (!choice.fallback) return nullptr;
  return create(depthBits, choice.first == GLBackend::egl ? GLBackend::osmesa : GLBackend::egl);
}

} // namespace platform
