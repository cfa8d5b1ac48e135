// The OpenGL entry points the 3D device calls, fetched from the context's own
// loader (EGL or OSMesa), so that calls reach whichever driver made the
// context rather than whatever library the process happened to link first.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

namespace platform {

// Entry points every context must have.
#define TORVA_GL_ENTRY_POINTS(X)                                                                                      \
  X(glActiveTexture) X(glAlphaFunc) X(glBindTexture) X(glBlendFunc) X(glClear) X(glClearColor) X(glClearDepth)      \
  X(glClientActiveTexture) X(glColorMask) X(glColorMaterial) X(glColorPointer) X(glCullFace) X(glDeleteTextures)    \
  X(glDepthFunc) X(glDepthMask) X(glDepthRange) X(glDisable) X(glDisableClientState) X(glDrawPixels)                \
  X(glDrawRangeElements) X(glEnable) X(glEnableClientState) X(glFinish) X(glFogf) X(glFogfv) X(glFogi)              \
  X(glFrontFace) X(glGenTextures) X(glGetIntegerv) X(glGetString) X(glHint) X(glLightModelfv) X(glLightModeli)      \
  X(glLightf) X(glLightfv) X(glLoadIdentity) X(glLoadMatrixf) X(glMaterialf) X(glMaterialfv) X(glMatrixMode)        \
  X(glNormalPointer) X(glPixelStorei) X(glPixelZoom) X(glPolygonMode) X(glPopAttrib) X(glPopClientAttrib)           \
  X(glProvokingVertex) X(glPushAttrib) X(glPushClientAttrib) X(glReadPixels) X(glScissor) X(glShadeModel)           \
  X(glTexCoordPointer) X(glTexEnvi) X(glTexGeni) X(glTexImage2D) X(glTexParameteri) X(glVertexPointer)              \
  X(glViewport) X(glWindowPos2i)

// Entry points of framebuffer objects, which only an offscreen framebuffer needs.
#define TORVA_GL_FRAMEBUFFER_ENTRY_POINTS(X)                                                                          \
  X(glGenFramebuffers) X(glDeleteFramebuffers) X(glBindFramebuffer) X(glGenRenderbuffers) X(glDeleteRenderbuffers)  \
  X(glBindRenderbuffer) X(glRenderbufferStorage) X(glFramebufferRenderbuffer) X(glCheckFramebufferStatus)

struct GLFunctions {
#define TORVA_GL_MEMBER(name) decltype(&::name) name = nullptr;
  TORVA_GL_ENTRY_POINTS(TORVA_GL_MEMBER)
  TORVA_GL_FRAMEBUFFER_ENTRY_POINTS(TORVA_GL_MEMBER)
#undef TORVA_GL_MEMBER

  using Loader = void (*(*)(const char*))();
  // Fetches every entry point through loader; false when one of the required
  // ones (and, with framebuffers, one of those) is missing.
  bool load(Loader loader, bool framebuffers) {
    bool complete = true;
#define TORVA_GL_LOAD(name)                                                                                           \
  name = reinterpret_cast<decltype(&::name)>(loader(#name));                                                          \
  complete = complete && name;
    TORVA_GL_ENTRY_POINTS(TORVA_GL_LOAD)
    if (framebuffers) { TORVA_GL_FRAMEBUFFER_ENTRY_POINTS(TORVA_GL_LOAD) }
#undef TORVA_GL_LOAD
    return complete;
  }
};

} // namespace platform
