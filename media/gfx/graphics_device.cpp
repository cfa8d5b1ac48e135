// The graphics device: buffers, canvas creation and placement, device meshes,
// display loss and video memory.
#include "media/gfx/graphics_device.h"

#include <algorithm>
#include <climits>
#include <new>

#include "media/gfx/movie.h"
#include "platform/render/gl/gl_render_device.h"
#include "platform/system/memory_limit.h"

using platform::PixelLayout;
using platform::Surface;
using platform::SurfaceDesc;
using platform::SurfaceMemory;

GraphicsDevice::GraphicsDevice(PlatformRuntime* platform, std::unique_ptr<platform::Display> display)
    : platform_(platform), display_(std::move(display)) {
  std::shared_ptr<Surface> front = display_->frontSurface(), back = display_->backSurface();
  displayFormat_ = front->layout();
  videoUsed_ = videoBytes(*front) + (back != front ? videoBytes(*back) : 0);
  frontCanvas_ = std::make_unique<Canvas>(this, front, 0);
  backCanvas_ = std::make_unique<Canvas>(this, back, 0);
  frontCanvas_->cls();
  backCanvas_->cls();

  // Our 3D layer's format lists are fixed, so the texture formats are chosen now
  // rather than when a scene is made; texture canvases then work without one.
  std::vector<TextureFormat> formats;
  for (const PixelLayout& l : display_->textureFormats()) formats.push_back(describeTextureFormat(l));
  chooseTextureFormats(formats, displayFormat_.bitCount, textureFormats_);
  zBufferDepth_ = chooseZBufferDepth(display_->zBufferDepths(), displayFormat_.bitCount);

  defaultFont_ = loadFont("courier", 12, 0);
  frontCanvas_->setFont(defaultFont_);
  backCanvas_->setFont(defaultFont_);
}

GraphicsDevice::~GraphicsDevice() {
  freeScene(scene_.get());
  while (!meshes_.empty()) freeMesh(meshes_.first());
  while (!movies_.empty()) closeMovie(movies_.first());
  defaultFont_ = nullptr;
  frontCanvas_->setFont(nullptr);
  backCanvas_->setFont(nullptr);
  fonts_.clear();
  while (!canvases_.empty()) freeCanvas(canvases_.first());
  fontFiles_.clear();
  backCanvas_.reset();
  frontCanvas_.reset();
  display_->restoreDisplayMode();
}

// ---------------------------------------------------------------------------
// Video memory

uint64_t GraphicsDevice::videoBytes(const Surface& s) const {
  return s.desc().memory == SurfaceMemory::video ? s.byteSize() : 0;
}

int GraphicsDevice::getTotalVidMem() const {
  return int(std::min<uint64_t>(display_->videoMemoryTotal(), INT_MAX));
}

int GraphicsDevice::getAvailVidMem() const {
  uint64_t total = display_->videoMemoryTotal();
  return int(std::min<uint64_t>(total > videoUsed_ ? total - videoUsed_ : 0, INT_MAX));
}

// ---------------------------------------------------------------------------
// Canvases

SurfaceDesc GraphicsDevice::canvasDesc(int width, int height, int flags) const {
  SurfaceDesc d;
  d.width = width;
  d.height = height;
  if (flags & kCanvasMaskedTexture) d.layout = textureFormats_.masked;
  else if (flags & kCanvasColorTexture)
    d.layout = flags & kCanvasAlphaTexture ? textureFormats_.colorAlpha : textureFormats_.color;
  else if (flags & kCanvasAlphaTexture) d.layout = textureFormats_.alpha;
  else d.layout = displayFormat_;

  if (flags & kCanvasManagedTexture) {
    // The 3D layer keeps managed textures' uploads; their pixels live in system memory.
    d.texture = d.managed = true;
    d.mipmapped = (flags & kCanvasMipmapped) != 0;
    d.memory = SurfaceMemory::system;
    fitTextureSize(d.width, d.height, display_->textureCaps());
  } else if (flags & kCanvasSystemARGB) {
    d.memory = SurfaceMemory::system;
    d.layout = platform::kA8R8G8B8;
  } else if (flags & kCanvasSystemMemory) {
    d.memory = SurfaceMemory::system;
  } else {
    d.memory = SurfaceMemory::video;
  }
  return d;
}

bool GraphicsDevice::canHoldCanvases(int width, int height, int flags, int64_t count) const {
  // The canvas, its surface and their share of the device's set and the heap.
  constexpr uint64_t kRecordBytes = sizeof(Canvas) + sizeof(Surface) + 128;
  if (count <= 0) return true;
  const uint64_t pixels = Surface::bytesFor(canvasDesc(width, height, flags));
  return pixels && uint64_t(count) * (pixels + kRecordBytes) <= platform::processMemoryLimit();
}

std::shared_ptr<Surface> GraphicsDevice::createCanvasSurface(int width, int height, int flags,
                                                             platform::SurfacePixels pixels) const {
  SurfaceDesc d = canvasDesc(width, height, flags);
  // A video-memory canvas that does not fit the budget goes to system memory.
  const bool mayRetry = d.memory == SurfaceMemory::video;
  std::shared_ptr<Surface> s;
  const uint64_t bytes = Surface::bytesFor(d);
  if (d.memory == SurfaceMemory::system || (bytes && bytes <= uint64_t(getAvailVidMem())))
    s = Surface::create(d, pixels);
  if (!s && mayRetry) {
    d.memory = SurfaceMemory::system;
    s = Surface::create(d, pixels);
  }
  return s;
}

Canvas* GraphicsDevice::adopt(std::shared_ptr<Surface> surface, int flags) {
  if (!surface) return nullptr;
  videoUsed_ += videoBytes(*surface);
  auto canvas = std::make_unique<Canvas>(this, std::move(surface), flags);
  canvas->setFont(defaultFont_);
  return canvases_.add(std::move(canvas));
}

// Memory that the canvas's records cannot have makes no canvas, as pixels do.
Canvas* GraphicsDevice::createCanvas(int width, int height, int flags) {
  Canvas* c = nullptr;
  try {
    c = adopt(createCanvasSurface(width, height, flags), flags);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (c) c->cls();
  return c;
}

Canvas* GraphicsDevice::loadCanvas(const std::string& file, int flags) {
  return adopt(loadCanvasSurface(file, flags), flags);
}

Canvas* GraphicsDevice::verifyCanvas(const void* canvas) const {
  if (canvas == frontCanvas_.get()) return frontCanvas_.get();
  if (canvas == backCanvas_.get()) return backCanvas_.get();
  return canvases_.find(static_cast<const Canvas*>(canvas));
}

void GraphicsDevice::freeCanvas(Canvas* canvas) {
  if (!canvases_.find(canvas)) return;
  if (scene_) scene_->forgetCanvas(canvas);
  videoUsed_ -= std::min(videoUsed_, videoBytes(*canvas->getSurface()));
  canvases_.destroy(canvas);
}

void GraphicsDevice::copy(Canvas* dst, int x, int y, int w, int h, Canvas* src, int sx, int sy, int sw, int sh) {
  copySurfaceScaled(*dst->getSurface(), x, y, w, h, *src->getSurface(), sx, sy, sw, sh);
  dst->damage({x, y, x + w, y + h});
}

// ---------------------------------------------------------------------------
// Fonts

Font* GraphicsDevice::verifyFont(const void* font) const {
  return fonts_.find(static_cast<const Font*>(font));
}

void GraphicsDevice::freeFont(Font* font) {
  // The default font lives as long as the device: canvases fall back on it.
  if (!fonts_.find(font) || font == defaultFont_) return;
  for (Canvas* c : {frontCanvas_.get(), backCanvas_.get()})
    if (c->getFont() == font) c->setFont(defaultFont_);
  canvases_.forEach([&](Canvas* c) {
    if (c->getFont() == font) c->setFont(defaultFont_);
  });
  // The font frees its canvases through this device; the set lets go of it first.
  fonts_.destroy(font);
}

// ---------------------------------------------------------------------------
// Device meshes

void GraphicsDevice::freeMesh(DeviceResource* mesh) { meshes_.destroy(mesh); }

// ---------------------------------------------------------------------------
// The 3D scene: an OpenGL device on Mesa's offscreen rasteriser draws into the
// back canvas's memory.

platform::RenderDevice* GraphicsDevice::openSceneDevice() {
  if (scene_ || renderDevice_ || zBufferDepth_ <= 0) return nullptr;
  if (!backCanvas_->attachZBuffer(zBufferDepth_)) return nullptr;
  renderDevice_ = platform::GLRenderDevice::create(zBufferDepth_);
  if (!renderDevice_) {
    backCanvas_->removeZBuffer();
    return nullptr;
  }
  return renderDevice_.get();
}

void GraphicsDevice::adoptScene(std::unique_ptr<DeviceScene> scene) { scene_ = std::move(scene); }

void GraphicsDevice::freeScene(DeviceScene* scene) {
  if (!scene || scene != scene_.get()) return;
  std::unique_ptr<DeviceScene> owned = std::move(scene_);
  while (!meshes_.empty()) freeMesh(meshes_.first());
  backCanvas_->removeZBuffer();
  owned.reset(); // releases its textures on the device first
  renderDevice_.reset();
}

// ---------------------------------------------------------------------------
// Display loss: software stores and device meshes survive a suspended display
// whole, so there is nothing to copy out and back.

void GraphicsDevice::backup() {}
void GraphicsDevice::restore() {}
