// The image commands of the 2D graphics module: creating and freeing images,
// drawing, tiling and grabbing them on the current buffer, their handles and
// masks, affine transforms, and box and pixel-exact collisions.
//
// Image handles and frame indices are checked against the live images in every
// mode: with the debug flag a bad one is a runtime error, without it the
// command does nothing and gives 0, so a stale handle never reaches memory.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "media/bmp_file.h"
#include "media/canvas.h"
#include "media/graphics_device.h"
#include "media/graphics_module.h"
#include "media/handle_set.h"
#include "media/image_transform.h"
#include "media/tv_image.h"
#include "runtime/errors.h"
#include "runtime/registry.h"
#include "runtime/runtime_string.h"

namespace {

GraphicsModuleState& state = graphicsState;
HandleSet<tvImage> images;

// Frame `frame` of a live image (and the image); null when either does not
// exist, after the message while the debug flag is set.
Canvas* checkImage(int handle, int frame, tvImage** image = nullptr) {
  tvImage* img = images.find(handle);
  if (!img) {
    if (debugMode) raiseRuntimeError("Image does not exist");
    return nullptr;
  }
  Canvas* c = img->frame(static_cast<uint32_t>(frame));
  if (!c) {
    if (debugMode) raiseRuntimeError("Image frame out of range");
    return nullptr;
  }
  if (image) *image = img;
  return c;
}

tvImage* checkImageRecord(int handle) {
  tvImage* img = nullptr;
  checkImage(handle, 0, &img);
  return img;
}

uint32_t packRGB(int red, int green, int blue) {
  return (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
}

void midHandle(Canvas& c) { c.setHandle(c.getWidth() / 2, c.getHeight() / 2); }

// A frame canvas just made by a loading or creating command.
void newFrame(Canvas& c) {
  if (state.autoMidHandle) midHandle(c);
}

// The frames of an image being made: freed again, also when memory runs out,
// unless addImage hands them to the new image.
class NewFrames {
public:
  explicit NewFrames(GraphicsDevice& device) : device_(device) {}
  ~NewFrames() {
    for (Canvas* c : frames_) device_.freeCanvas(c);
  }
  NewFrames(const NewFrames&) = delete;
  NewFrames& operator=(const NewFrames&) = delete;

  GraphicsDevice& device() const { return device_; }
  void reserve(int count) { frames_.reserve(size_t(std::max(count, 0))); }
  // Takes a canvas just made; false when there is none.
  bool add(Canvas* c) {
    if (!c) return false;
    try {
      frames_.push_back(c);
    } catch (...) {
      device_.freeCanvas(c);
      throw;
    }
    return true;
  }
  std::vector<Canvas*> release() { return std::exchange(frames_, {}); }

private:
  GraphicsDevice& device_;
  std::vector<Canvas*> frames_;
};

// The new image's handle; the image owns the frames from the moment it exists.
int addImage(NewFrames& frames) {
  auto image = std::make_unique<tvImage>(frames.device(), std::vector<Canvas*>());
  image->replaceFrames(frames.release());
  return toHandle(images.add(std::move(image)));
}

void leaveImageBuffer(const tvImage& image) {
  if (image.holds(state.currentBuffer)) setBuffer(activeGraphicsDevice->getFrontCanvas());
}

void freeImage(tvImage* image) {
  leaveImageBuffer(*image);
  images.destroy(image);
}

// ---- Creating and freeing ------------------------------------------------------------

int LoadImage(RuntimeString* file) {
  StringArg name(file);
  GraphicsDevice* device = activeGraphicsDevice;
  Canvas* c = device ? device->loadCanvas(name.str(), 0) : nullptr;
  if (!c) return 0;
  newFrame(*c);
  NewFrames frames(*device);
  frames.add(c);
  return addImage(frames);
}

int CopyImage(int handle) {
  tvImage* image = checkImageRecord(handle);
  if (!image) return 0;
  NewFrames copies(*activeGraphicsDevice);
  for (Canvas* frame : image->frames()) {
    Canvas* c = copies.device().createCanvas(frame->getWidth(), frame->getHeight(), 0);
    if (!copies.add(c)) return 0;
    const int hx = frame->getHandleX(), hy = frame->getHandleY();
    frame->setHandle(0, 0);
    c->blit(0, 0, *frame, 0, 0, frame->getWidth(), frame->getHeight(), true);
    frame->setHandle(hx, hy);
    c->setHandle(hx, hy);
    c->setMask(frame->getMask());
  }
  return addImage(copies);
}

// A count of frames that no memory could hold is refused before any is made;
// when memory runs out on the way, the frames made go again. Either gives 0.
int CreateImage(int width, int height, int frameCount) {
  GraphicsDevice* device = activeGraphicsDevice;
  if (!device || !device->canHoldCanvases(width, height, 0, frameCount)) return 0;
  try {
    NewFrames frames(*device);
    frames.reserve(frameCount);
    for (int i = 0; i < frameCount; ++i) {
      Canvas* c = device->createCanvas(width, height, 0);
      if (!frames.add(c)) return 0;
      newFrame(*c);
    }
    return addImage(frames);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Cells of a strip, read left to right and top to bottom from cell `first`.
int LoadAnimImage(RuntimeString* file, int cellWidth, int cellHeight, int first, int count) {
  StringArg name(file);
  if (count <= 0) raiseRuntimeError("Illegal frame count");
  if (first < 0) raiseRuntimeError("Illegal first frame");
  GraphicsDevice* device = activeGraphicsDevice;
  Canvas* strip = device ? device->loadCanvas(name.str(), kCanvasSystemMemory) : nullptr;
  if (!strip) return 0;
  NewFrames held(*device); // the strip, freed however this ends
  held.add(strip);
  // A cell without width or height divides the strip by zero.
  if (cellWidth == 0 || cellHeight == 0) raiseRuntimeError("Integer divide by zero");
  const int columns = strip->getWidth() / cellWidth;
  const int64_t cells = int64_t(strip->getHeight() / cellHeight) * columns;
  if (cells < int64_t(first) + count) raiseRuntimeError("Not enough frames in bitmap");
  int x = (first % columns) * cellWidth, y = (first / columns) * cellHeight;
  NewFrames frames(*device);
  for (int i = 0; i < count; ++i) {
    Canvas* c = device->createCanvas(cellWidth, cellHeight, 0);
    if (!frames.add(c)) return 0;
    c->blit(0, 0, *strip, x, y, cellWidth, cellHeight, true);
    newFrame(*c);
    x += cellWidth;
    if (int64_t(x) + cellWidth > strip->getWidth()) x = 0, y += cellHeight;
  }
  return addImage(frames);
}

void FreeImage(int handle) {
  if (tvImage* image = images.find(handle)) freeImage(image);
}

int SaveImage(int handle, RuntimeString* file, int frame) {
  StringArg name(file);
  Canvas* c = checkImage(handle, frame);
  return c && saveCanvasBMP(*c, name.str()) ? 1 : 0;
}

// ---- Drawing ----------------------------------------------------------------------------

// Copies the part of the current buffer where DrawImage would put the frame.
void GrabImage(int handle, int x, int y, int frame) {
  Canvas* f = checkImage(handle, frame);
  Canvas* buffer = state.currentBuffer;
  if (!f || !buffer) return;
  f->setViewport(0, 0, f->getWidth(), f->getHeight());
  int ox, oy;
  buffer->getOrigin(ox, oy);
  f->blit(0, 0, *buffer, x + ox - f->getHandleX(), y + oy - f->getHandleY(), f->getWidth(), f->getHeight(),
          true);
}

int ImageBuffer(int handle, int frame) { return toHandle(checkImage(handle, frame)); }

void drawFrame(int handle, int x, int y, int frame, bool solid) {
  Canvas* f = checkImage(handle, frame);
  if (f && state.currentBuffer) state.currentBuffer->blit(x, y, *f, 0, 0, f->getWidth(), f->getHeight(), solid);
}

void DrawImage(int handle, int x, int y, int frame) { drawFrame(handle, x, y, frame, false); }
void DrawBlock(int handle, int x, int y, int frame) { drawFrame(handle, x, y, frame, true); }

// x - start taken into 0 .. size (size itself when the distance is a whole
// number of sizes below the start).
int gridOffset(int64_t x, int64_t start, int size) {
  return x >= start ? int((x - start) % size) : int(size - (start - x) % size);
}

// Tiles the frame over the whole viewport of the current buffer, on the grid
// through the place where DrawImage (image, x, y) would put it.
void tile(int handle, int x, int y, int frame, bool solid) {
  Canvas* f = checkImage(handle, frame);
  Canvas* buffer = state.currentBuffer;
  if (!f || !buffer) return;
  const int w = f->getWidth(), h = f->getHeight();
  int ox, oy, vx, vy, vw, vh;
  buffer->getOrigin(ox, oy);
  buffer->getViewport(vx, vy, vw, vh);
  const int d = vx + f->getHandleX() - ox, e = gridOffset(x, d, w);
  const int p = vy + f->getHandleY() - oy, q = gridOffset(y, p, h);
  for (int ty = -h; ty < vh; ty += h)
    for (int tx = -w; tx < vw; tx += w) buffer->blit(d + e + tx, p + q + ty, *f, 0, 0, w, h, solid);
}

void TileImage(int handle, int x, int y, int frame) { tile(handle, x, y, frame, false); }
void TileBlock(int handle, int x, int y, int frame) { tile(handle, x, y, frame, true); }

void drawFrameRect(int handle, int x, int y, int rx, int ry, int rw, int rh, int frame, bool solid) {
  Canvas* f = checkImage(handle, frame);
  if (f && state.currentBuffer) state.currentBuffer->blit(x, y, *f, rx, ry, rw, rh, solid);
}

void DrawImageRect(int handle, int x, int y, int rx, int ry, int rw, int rh, int frame) {
  drawFrameRect(handle, x, y, rx, ry, rw, rh, frame, false);
}
void DrawBlockRect(int handle, int x, int y, int rx, int ry, int rw, int rh, int frame) {
  drawFrameRect(handle, x, y, rx, ry, rw, rh, frame, true);
}

// ---- Settings -----------------------------------------------------------------------------

void MaskImage(int handle, int red, int green, int blue) {
  if (tvImage* image = checkImageRecord(handle))
    for (Canvas* f : image->frames()) f->setMask(packRGB(red, green, blue));
}

void HandleImage(int handle, int x, int y) {
  if (tvImage* image = checkImageRecord(handle))
    for (Canvas* f : image->frames()) f->setHandle(x, y);
}

void MidHandle(int handle) {
  if (tvImage* image = checkImageRecord(handle))
    for (Canvas* f : image->frames()) midHandle(*f);
}

void AutoMidHandle(int enable) { state.autoMidHandle = enable != 0; }

int ImageWidth(int handle) {
  Canvas* f = checkImage(handle, 0);
  return f ? f->getWidth() : 0;
}
int ImageHeight(int handle) {
  Canvas* f = checkImage(handle, 0);
  return f ? f->getHeight() : 0;
}
int ImageXHandle(int handle) {
  Canvas* f = checkImage(handle, 0);
  return f ? f->getHandleX() : 0;
}
int ImageYHandle(int handle) {
  Canvas* f = checkImage(handle, 0);
  return f ? f->getHandleY() : 0;
}

// ---- Transforms --------------------------------------------------------------------------

// Every frame is replaced by its transformed copy about its own handle. A
// matrix without an inverse, or a result too large to make, leaves the image
// as it was.
void transformImage(tvImage& image, float a, float b, float c, float d) {
  leaveImageBuffer(image);
  NewFrames out(*activeGraphicsDevice);
  for (Canvas* f : image.frames()) {
    Canvas* t = transformCanvas(out.device(), *f, a, b, c, d, f->getHandleX(), f->getHandleY(),
                                state.tformFilter);
    if (!out.add(t)) return;
  }
  image.replaceFrames(out.release());
}

void TFormImage(int handle, float a, float b, float c, float d) {
  if (tvImage* image = checkImageRecord(handle)) transformImage(*image, a, b, c, d);
}

void ScaleImage(int handle, float xscale, float yscale) {
  if (tvImage* image = checkImageRecord(handle)) transformImage(*image, xscale, 0, 0, yscale);
}

void ResizeImage(int handle, float width, float height) {
  tvImage* image = checkImageRecord(handle);
  if (!image) return;
  const Canvas& f = *image->frame(0);
  transformImage(*image, width / float(f.getWidth()), 0, 0, height / float(f.getHeight()));
}

void RotateImage(int handle, float angle) {
  tvImage* image = checkImageRecord(handle);
  if (!image) return;
  const float t = -(angle * 0.017453292f);
  const float cs = std::cos(t), sn = std::sin(t);
  transformImage(*image, cs, -sn, sn, cs);
}

void TFormFilter(int enable) { state.tformFilter = enable != 0; }

// ---- Collisions ---------------------------------------------------------------------------

int ImagesOverlap(int image1, int x1, int y1, int image2, int x2, int y2) {
  Canvas *a = checkImage(image1, 0), *b = checkImage(image2, 0);
  return a && b && a->collide(x1, y1, *b, x2, y2, true) ? 1 : 0;
}

int ImagesCollide(int image1, int x1, int y1, int frame1, int image2, int x2, int y2, int frame2) {
  Canvas *a = checkImage(image1, frame1), *b = checkImage(image2, frame2);
  return a && b && a->collide(x1, y1, *b, x2, y2, false) ? 1 : 0;
}

int RectsOverlap(int x1, int y1, int width1, int height1, int x2, int y2, int width2, int height2) {
  return x2 < x1 + width1 && x1 < x2 + width2 && y2 < y1 + height1 && y1 < y2 + height2 ? 1 : 0;
}

int ImageRectOverlap(int handle, int x, int y, int rx, int ry, int rw, int rh) {
  Canvas* f = checkImage(handle, 0);
  return f && f->rectCollide(x, y, rx, ry, rw, rh, true) ? 1 : 0;
}

int ImageRectCollide(int handle, int x, int y, int frame, int rx, int ry, int rw, int rh) {
  Canvas* f = checkImage(handle, frame);
  return f && f->rectCollide(x, y, rx, ry, rw, rh, false) ? 1 : 0;
}

} // namespace

void freeAllImages() {
  while (tvImage* image = images.first()) freeImage(image);
}

void linkImageCommands(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "%LoadImage$bmpfile", LoadImage);
  TV_REGISTER(reg, "%CopyImage%image", CopyImage);
  TV_REGISTER(reg, "%CreateImage%width%height%frames=1", CreateImage);
  TV_REGISTER(reg, "%LoadAnimImage$bmpfile%cellwidth%cellheight%first%count", LoadAnimImage);
  TV_REGISTER(reg, "FreeImage%image", FreeImage);
  TV_REGISTER(reg, "%SaveImage%image$bmpfile%frame=0", SaveImage);
  TV_REGISTER(reg, "GrabImage%image%x%y%frame=0", GrabImage);
  TV_REGISTER(reg, "%ImageBuffer%image%frame=0", ImageBuffer);
  TV_REGISTER(reg, "DrawImage%image%x%y%frame=0", DrawImage);
  TV_REGISTER(reg, "DrawBlock%image%x%y%frame=0", DrawBlock);
  TV_REGISTER(reg, "TileImage%image%x=0%y=0%frame=0", TileImage);
  TV_REGISTER(reg, "TileBlock%image%x=0%y=0%frame=0", TileBlock);
  TV_REGISTER(reg, "DrawImageRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0", DrawImageRect);
  TV_REGISTER(reg, "DrawBlockRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0", DrawBlockRect);
  TV_REGISTER(reg, "MaskImage%image%red%green%blue", MaskImage);
  TV_REGISTER(reg, "HandleImage%image%x%y", HandleImage);
  TV_REGISTER(reg, "MidHandle%image", MidHandle);
  TV_REGISTER(reg, "AutoMidHandle%enable", AutoMidHandle);
  TV_REGISTER(reg, "%ImageWidth%image", ImageWidth);
  TV_REGISTER(reg, "%ImageHeight%image", ImageHeight);
  TV_REGISTER(reg, "%ImageXHandle%image", ImageXHandle);
  TV_REGISTER(reg, "%ImageYHandle%image", ImageYHandle);
  TV_REGISTER(reg, "TFormImage%image#a#b#c#d", TFormImage);
  TV_REGISTER(reg, "ScaleImage%image#xscale#yscale", ScaleImage);
  TV_REGISTER(reg, "ResizeImage%image#width#height", ResizeImage);
  TV_REGISTER(reg, "RotateImage%image#angle", RotateImage);
  TV_REGISTER(reg, "TFormFilter%enable", TFormFilter);
  TV_REGISTER(reg, "%ImagesOverlap%image1%x1%y1%image2%x2%y2", ImagesOverlap);
  TV_REGISTER(reg, "%ImagesCollide%image1%x1%y1%frame1%image2%x2%y2%frame2", ImagesCollide);
  TV_REGISTER(reg, "%RectsOverlap%x1%y1%width1%height1%x2%y2%width2%height2", RectsOverlap);
  TV_REGISTER(reg, "%ImageRectOverlap%image%x%y%rect_x%rect_y%rect_width%rect_height", ImageRectOverlap);
  TV_REGISTER(reg, "%ImageRectCollide%image%x%y%frame%rect_x%rect_y%rect_width%rect_height",
              ImageRectCollide);
}
