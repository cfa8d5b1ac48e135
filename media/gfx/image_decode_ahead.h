// Image files decoded ahead, on worker threads, for the canvases a model or a
// level is about to load one after the other. While an ImageDecodeAhead lives,
// loadCanvas(file, flags) on its device takes the surface a worker made for
// the same file and flags (waiting for it if need be) instead of decoding the
// file itself; everything else about the load (the canvas it adopts, what a
// missing or damaged file gives) is as without it. Only canvases whose pixels
// live in system memory are decoded ahead, so that workers never weigh the
// device's video budget. The destructor joins every worker before it returns,
// and surfaces nobody asked for are dropped.
#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <string>

class GraphicsDevice;
namespace platform {
class Surface;
}

class ImageDecodeAhead {
public:
  // Decodes at most this many files at once, and holds at most as many
  // surfaces no load has taken yet.
  static constexpr size_t kMaxWorkers = 4;

  explicit ImageDecodeAhead(GraphicsDevice& device);
  ~ImageDecodeAhead();
  ImageDecodeAhead(const ImageDecodeAhead&) = delete;
  ImageDecodeAhead& operator=(const ImageDecodeAhead&) = delete;

  // Queues what loadCanvas(file, flags) will decode; false (and nothing
  // queued) when the name is no file, or the canvas would not be in system memory.
  bool add(const std::string& file, int flags);
  // Surfaces handed to loads so far.
  int taken() const { return taken_; }

  // The device's side: the surface decoded for this resolved path and flags,
  // or false when none was queued (the job then leaves the queue).
  bool take(const std::string& path, int flags, std::shared_ptr<platform::Surface>& surface);

private:
  struct Job {
    std::string path;
    int flags;
    std::future<std::shared_ptr<platform::Surface>> result; // valid once started
  };
  void startWaiting();

  GraphicsDevice& device_;
  ImageDecodeAhead* outer_; // the one this replaced on the device
  std::deque<Job> jobs_;
  int taken_ = 0;
};
