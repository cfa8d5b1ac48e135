// The registry of live streams: every Stream is in it from its construction to
// its destruction.
#include "media/io/stream.h"

#include <set>

#include "runtime/core/handle_set.h"

namespace {

std::set<const Stream*>& liveStreams() {
  static std::set<const Stream*> streams;
  return streams;
}

} // namespace

Stream::Stream() { liveStreams().insert(this); }
Stream::~Stream() { liveStreams().erase(this); }

bool isLiveStream(const Stream* stream) { return liveStreams().count(stream) != 0; }

Stream* checkStream(int handle) {
  auto* p = fromHandle<Stream>(handle);
  if (isLiveStream(p)) return p;
  if (debugMode) raiseRuntimeError("Stream does not exist");
  return nullptr;
}
