// Decoding image files ahead on worker threads.
#include "media/gfx/image_decode_ahead.h"

#include <algorithm>
#include <filesystem>

#include "media/gfx/graphics_device.h"
#include "platform/system/program_path.h"

// Decodes queued image files on asynchronous tasks and hands each surface to the load that asks
// for it. The constructor puts the object on the device and remembers the one it displaces; the
// destructor waits for started jobs and restores that one, so nested objects must end in reverse
// order. Both add and take call startWaiting to fill free worker slots.
ImageDecodeAhead::ImageDecodeAhead(GraphicsDevice& device) : device_(device), outer_(device.decodeAhead_) {
  device_.decodeAhead_ = this;
}

ImageDecodeAhead::~ImageDecodeAhead() {
  for (Job& job : jobs_)
    if (job.result.valid()) job.result.wait();
  device_.decodeAhead_ = outer_;
}

bool ImageDecodeAhead::add(const std::string& file, int flags) {
  if (device_.canvasDesc(1, 1, flags).memory != platform::SurfaceMemory::system) return false;
  std::string path = resolveProgramPath(file);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  jobs_.push_back({std::move(path), flags, {}});
  startWaiting();
  return true;
}

// Starts queued jobs while fewer than kMaxWorkers are started and untaken.
void ImageDecodeAhead::startWaiting() {
  // A valid future marks a job started and not yet taken: with five queued, four start and the
  // fifth waits for a take.
  size_t started = size_t(std::count_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.result.valid(); }));
  for (Job& job : jobs_) {
    if (started >= kMaxWorkers) break;
    if (job.result.valid()) continue;
    job.result = std::async(std::launch::async, [&device = device_, path = job.path, flags = job.flags] {
      return device.decodeCanvasSurface(path, flags);
    });
    ++started;
  }
}

bool ImageDecodeAhead::take(const std::string& path, int flags, std::shared_ptr<platform::Surface>& surface) {
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.path == path && j.flags == flags; });
  if (it == jobs_.end()) return false;
  Job job = std::move(*it);
  jobs_.erase(it);
  // This job never started, so it is dropped and the caller decodes the file itself.
  if (!job.result.valid()) {
    startWaiting();
    return false;
  }
  surface = job.result.get(); // rethrows what the worker threw, as decoding here would
  ++taken_;
  startWaiting();
  return true;
}
