// The peer of bench_scene: the same 400 lit turning cubes as a plain
// fixed-function OpenGL program would draw them (client vertex arrays, one
// glDrawElements per cube, two lights, colour material, a mip-mapped 64 x 64
// checker texture), on a surfaceless EGL display with a framebuffer object,
// each frame read into client memory as a window system would take it.
#include "plain_gl_scene.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Has to precede the GL headers: it makes them declare the framebuffer and renderbuffer functions,
// whose types the GL struct takes with decltype.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Interleaved, 36 bytes a vertex: the client arrays all step by sizeof(Vertex) and differ only in
// the field they start at.
struct Vertex {
  float x, y, z, nx, ny, nz;
  uint32_t color;
  float u, v;
};

// Entry points through EGL, so that the calls reach the EGL context whatever
// else the process links.
struct GL {
// One list yields both the members and their loading, so a GL call used below must be named here
// first.
#define PLAIN_GL(X)                                                                                                   \
  X(glEnable) X(glDisable) X(glLightfv) X(glLightf) X(glMatrixMode) X(glLoadIdentity) X(glFrustum) X(glViewport)    \
  X(glClearColor) X(glClear) X(glPushMatrix) X(glPopMatrix) X(glTranslatef) X(glRotatef) X(glDrawElements)          \
  X(glVertexPointer) X(glNormalPointer) X(glColorPointer) X(glTexCoordPointer) X(glEnableClientState)               \
  X(glGenTextures) X(glBindTexture) X(glTexImage2D) X(glTexParameteri) X(glReadPixels) X(glColorMaterial)         \
  X(glGenFramebuffers) X(glBindFramebuffer) X(glGenRenderbuffers) X(glBindRenderbuffer)                            \
  X(glRenderbufferStorage) X(glFramebufferRenderbuffer) X(glCheckFramebufferStatus) X(glFinish) X(glLightModelfv)  \
  X(glPixelStorei) X(glGetString)
// decltype does not evaluate its operand, so naming ::n takes the type without making the program
// link against the function.
#define PLAIN_GL_MEMBER(n) decltype(&::n) n = nullptr;
  PLAIN_GL(PLAIN_GL_MEMBER)
  bool load() {
#define PLAIN_GL_LOAD(n)                                                                                              \
  n = reinterpret_cast<decltype(&::n)>(eglGetProcAddress(#n));                                                        \
  if (!n) return false;
    PLAIN_GL(PLAIN_GL_LOAD)
    return true;
  }
};

// A cube of side 2 about the origin: 24 vertices, four a face so that each face keeps its own
// normal, and 36 indices. The indices are appended and count from this call's first vertex, so
// pass an empty vector.
std::vector<Vertex> cubeVertices(std::vector<uint16_t>& indices) {
  std::vector<Vertex> v;
  const float n[6][3] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    // Two axes across the face, counter-clockwise seen from outside.
    float a[3] = {n[f][1] != 0 ? 1.0f : 0.0f, 0, 0}, b[3];
    // For a side face, a is the normal turned a quarter about y: (0, 0, 1) gives (1, 0, 0). Top
    // and bottom would get a zero vector from this, so they keep the x axis.
    if (n[f][1] == 0) a[0] = n[f][2], a[2] = -n[f][0];
    // b = n x a, hence a x b = n, which makes the corner order below counter-clockwise from
    // outside. Reversed, face culling would drop the outer sides.
    b[0] = n[f][1] * a[2] - n[f][2] * a[1];
    b[1] = n[f][2] * a[0] - n[f][0] * a[2];
    b[2] = n[f][0] * a[1] - n[f][1] * a[0];
    const float s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const uint16_t base = uint16_t(v.size());
    for (auto& c : s)
      v.push_back({n[f][0] + c[0] * a[0] + c[1] * b[0], n[f][1] + c[0] * a[1] + c[1] * b[1],
                   n[f][2] + c[0] * a[2] + c[1] * b[2], n[f][0], n[f][1], n[f][2], 0xFFFFFFFFu, (c[0] + 1) / 2,
                   (c[1] + 1) / 2});
    // Two triangles share the diagonal from corner 0 to 2; the second face, with base 4, adds 4,
    // 5, 6, 4, 6, 7.
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(base + i));
  }
  return v;
}

} // namespace

// The frame count and width are divisors and must be positive. Failure to get the display,
// context, entry points or a complete framebuffer returns -1 before anything is timed.
double plainGLFrameMs(int frames, bool textured, int width, int height, int grid) {
  EGLDisplay dpy = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) return -1;
  // EGL's default API is OpenGL ES, which would give a context without these desktop
  // fixed-function calls.
  eglBindAPI(EGL_OPENGL_API);
  EGLContext ctx = eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
  if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) return -1;
  GL gl;
  if (!gl.load()) return -1;

  GLuint fbo, buffers[2];
  gl.glGenFramebuffers(1, &fbo);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.glGenRenderbuffers(2, buffers);
  gl.glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
  gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
  gl.glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
  gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
  // With no EGL surface there is no default framebuffer to fall back on, so drawing depends on
  // this object being complete.
  if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return -1;

  std::vector<uint16_t> indices;
  const std::vector<Vertex> vertices = cubeVertices(indices);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_NORMAL_ARRAY);
  gl.glEnableClientState(GL_COLOR_ARRAY);
  // GL keeps only the addresses and reads the vertices at each draw, so the vector must neither
  // move nor go before the last frame.
  gl.glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &vertices[0].x);
  gl.glNormalPointer(GL_FLOAT, sizeof(Vertex), &vertices[0].nx);
  gl.glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), &vertices[0].color);
  if (textured) {
    gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &vertices[0].u);
    GLuint tex;
    gl.glGenTextures(1, &tex);
    gl.glBindTexture(GL_TEXTURE_2D, tex);
    std::vector<uint32_t> texels;
    // Seven levels, 64 down to 1. The mip-mapping filter needs the whole chain; with a level
    // absent the texture is incomplete and is not applied.
    for (int level = 0, size = 64; size >= 1; ++level, size /= 2) {
      texels.assign(size_t(size) * size, 0);
      // Eight cells a side down to size 8; below that the minimum of 1 prevents a division by
      // zero.
      const int cell = std::max(size / 8, 1);
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) texels[size_t(y) * size + x] = (x / cell + y / cell) % 2 ? 0xFFD040 : 0x3060C0;
      gl.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, size, size, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    }
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR); // as the Scene samples
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glEnable(GL_TEXTURE_2D);
  }

  gl.glViewport(0, 0, width, height);
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadIdentity();
  const double aspect = double(height) / width;
  // The near plane is 1 wide at distance 1, so the view reaches 22.5 to each side at the cubes'
  // depth of 45.
  gl.glFrustum(-0.5, 0.5, -0.5 * aspect, 0.5 * aspect, 1, 200);
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadIdentity();
  gl.glEnable(GL_DEPTH_TEST);
  gl.glEnable(GL_CULL_FACE);
  gl.glEnable(GL_LIGHTING);
  gl.glEnable(GL_COLOR_MATERIAL);
  gl.glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
  const float ambient[4] = {0.2f, 0.2f, 0.2f, 1}, white[4] = {1, 1, 1, 1}, lamp[4] = {1, 0.6f, 0.3f, 1};
  const float sun[4] = {-0.41f, 0.41f, 0.82f, 0}, lampAt[4] = {0, 10, -20, 1};
  gl.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  gl.glEnable(GL_LIGHT0);
  gl.glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  // GL transforms a light position by the current modelview matrix, so both are set while it is
  // identity. The sun's fourth component of 0 makes it a direction; the lamp's 1 makes it a point.
  gl.glLightfv(GL_LIGHT0, GL_POSITION, sun);
  gl.glEnable(GL_LIGHT1);
  gl.glLightfv(GL_LIGHT1, GL_DIFFUSE, lamp);
  gl.glLightfv(GL_LIGHT1, GL_POSITION, lampAt);
  // With the default constant term of 1 the lamp fades as 1 / (1 + 0.05 d), to half at distance
  // 20.
  gl.glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.05f);
  gl.glClearColor(0.1f, 0.1f, 0.15f, 1);

  std::vector<uint32_t> frame(size_t(width) * height);
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
  auto draw = [&](int i) {
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int gy = 0; gy < grid; ++gy)
      for (int gx = 0; gx < grid; ++gx) {
        gl.glPushMatrix();
        // Centres are 3 apart and, for an even grid, symmetric: 20 columns run from -28.5 to 28.5.
        gl.glTranslatef(float(gx - grid / 2) * 3.0f + 1.5f, float(gy - grid / 2) * 3.0f + 1.5f, -45);
        // Angles are in radians, turned into degrees for GL; adding gx or gy sets neighbouring
        // cubes out of step.
        gl.glRotatef(0.02f * float(i + gx) * 57.29578f, 1, 0, 0);
        gl.glRotatef(0.03f * float(i + gy) * 57.29578f, 0, 1, 0);
        gl.glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, indices.data());
        gl.glPopMatrix();
      }
    // Reading into client memory returns only when the pixels are there, so each timed frame
    // includes its rendering.
    gl.glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
  };
  // Frame 0 takes the first-use costs outside the clock.
  draw(0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= frames; ++i) draw(i);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  // A context that is still current would only be marked for destruction, so it is released first.
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(dpy, ctx); // the display stays: the run-time's contexts may share it
  return ms / frames;
}
