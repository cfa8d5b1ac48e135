// The graphics device of an open display: its front and back canvases, default
// font, and every canvas, font and device mesh made on it, all of which it owns.
// It creates canvases blank or from image files, fonts and device meshes, holds
// the scene the 3D layer makes on it, and answers the display's queries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "media/gfx/canvas.h"
#include "media/gfx/font.h"
#include "runtime/core/handle_set.h"
#include "media/gfx/texture_formats.h"
#include "platform/video/display.h"

class ImageDecodeAhead;
class Movie;
class PlatformRuntime;
namespace platform {
class RenderDevice;
}

// A device mesh as the graphics device holds it (engine3d/scene/device_mesh.h
// makes them): owned by the device until freed, or until the scene or the
// device goes.
class DeviceResource {
public:
  virtual ~DeviceResource() = default;
};

// What the graphics device asks of the 3D scene made on it (engine3d/scene:
// createScene): to forget a canvas that is being freed.
class DeviceScene {
public:
  virtual ~DeviceScene() = default;
  virtual void forgetCanvas(Canvas* canvas) = 0;
};

class GraphicsDevice {
public:
  GraphicsDevice(PlatformRuntime* platform, std::unique_ptr<platform::Display> display);
  ~GraphicsDevice();
  GraphicsDevice(const GraphicsDevice&) = delete;
  GraphicsDevice& operator=(const GraphicsDevice&) = delete;

  PlatformRuntime* getPlatform() const { return platform_; }
  platform::Display& getDisplay() const { return *display_; }
  Canvas* getFrontCanvas() const { return frontCanvas_.get(); }
  Canvas* getBackCanvas() const { return backCanvas_.get(); }
  Font* getDefaultFont() const { return defaultFont_; }
  int getWidth() const { return frontCanvas_->getWidth(); }
  int getHeight() const { return frontCanvas_->getHeight(); }
  int getDepth() const { return frontCanvas_->getDepth(); }

  void vwait() { display_->waitVerticalBlank(); }
  int getScanLine() { return display_->scanLine(); }
  int getTotalVidMem() const;
  int getAvailVidMem() const;

  // A blank canvas; null when its memory cannot be had.
  Canvas* createCanvas(int width, int height, int flags);
  // Whether count such canvases could be held at once: pixels, mip levels and
  // records weighed in 64 bits against the process's memory bound. False when
  // not even one can be made.
  bool canHoldCanvases(int width, int height, int flags, int64_t count) const;
  Canvas* loadCanvas(const std::string& file, int flags);
  Canvas* verifyCanvas(const void* canvas) const;
  void freeCanvas(Canvas* canvas);
  // Nearest-pixel scaled copy between canvases; the destination counts a change.
  void copy(Canvas* dst, int x, int y, int w, int h, Canvas* src, int sx, int sy, int sw, int sh);

  // style: 1 bold, 2 italic, 4 underline.
  Font* loadFont(const std::string& name, int height, int style);
  Font* verifyFont(const void* font) const;
  void freeFont(Font* font);

  // Movies (media/gfx/movie.cpp): the movie of a file as a program names it, playing
  // from its first frame; none when the file holds no video that decodes.
  Movie* openMovie(const std::string& file);
  Movie* verifyMovie(const void* movie) const;
  void closeMovie(Movie* movie);

  // The 3D scene on the back canvas, one at a time. openSceneDevice attaches the
  // back canvas's z-buffer and makes the render device the scene draws through:
  // null while a scene exists or when the device cannot be made. adoptScene then
  // takes the scene made on it; freeScene frees the scene, the z-buffer and the
  // render device (any scene but this one's is ignored).
  platform::RenderDevice* openSceneDevice();
  void adoptScene(std::unique_ptr<DeviceScene> scene);
  void freeScene(DeviceScene* scene);
  DeviceScene* getScene() const { return scene_.get(); }

  // Device meshes: adoptMesh takes one made on this device; freeMesh and
  // verifyMesh ignore any mesh this device does not hold.
  void adoptMesh(std::unique_ptr<DeviceResource> mesh) { meshes_.add(std::move(mesh)); }
  void freeMesh(DeviceResource* mesh);
  bool verifyMesh(const DeviceResource* mesh) const { return meshes_.find(mesh) != nullptr; }

  void backup();
  void restore();

  const platform::PixelLayout& displayFormat() const { return displayFormat_; }
  const TextureFormatChoice& textureFormats() const { return textureFormats_; }
  int zBufferDepth() const { return zBufferDepth_; }
  const std::set<std::string>& fontFiles() const { return fontFiles_; }
  size_t canvasCount() const { return canvases_.size(); }
  size_t fontCount() const { return fonts_.size(); }
  size_t meshCount() const { return meshes_.size(); }

  // The surface a new canvas gets for these flags, in video memory when the budget
  // allows and the flags do not ask for system memory; null when it cannot be made.
  // Its pixels are zeroed unless the caller is to write them all first.
  std::shared_ptr<platform::Surface> createCanvasSurface(
      int width, int height, int flags, platform::SurfacePixels pixels = platform::SurfacePixels::zeroed) const;

private:
  // The surface a canvas of these flags asks for, before the video budget is weighed.
  platform::SurfaceDesc canvasDesc(int width, int height, int flags) const;
  std::shared_ptr<platform::Surface> loadCanvasSurface(const std::string& file, int flags);
  // The surface of a canvas loaded from an existing file at this resolved path.
  // Safe on a worker thread for flags that make system-memory surfaces.
  std::shared_ptr<platform::Surface> decodeCanvasSurface(const std::string& path, int flags) const;
  friend class ImageDecodeAhead;
  Canvas* adopt(std::shared_ptr<platform::Surface> surface, int flags);
  uint64_t videoBytes(const platform::Surface& s) const;

  PlatformRuntime* platform_;
  std::unique_ptr<platform::Display> display_;
  platform::PixelLayout displayFormat_;
  TextureFormatChoice textureFormats_;
  int zBufferDepth_ = 0;
  uint64_t videoUsed_ = 0;
  std::unique_ptr<Canvas> frontCanvas_;
  std::unique_ptr<Canvas> backCanvas_;
  Font* defaultFont_ = nullptr;
  HandleSet<Font> fonts_;
  HandleSet<Canvas> canvases_;
  HandleSet<DeviceResource> meshes_;
  HandleSet<Movie> movies_;
  std::set<std::string> fontFiles_;
  std::unique_ptr<platform::RenderDevice> renderDevice_;
  std::unique_ptr<DeviceScene> scene_;
  ImageDecodeAhead* decodeAhead_ = nullptr;
};

// Nearest-pixel copy of (sx, sy, sw, sh) of src onto (x, y, w, h) of dst, each
// pixel converted through ARGB; a negative sh walks the source upward. Pixels
// whose source or destination lies outside its surface are skipped.
void copySurfaceScaled(platform::Surface& dst, int x, int y, int w, int h, platform::Surface& src, int sx,
                       int sy, int sw, int sh);
