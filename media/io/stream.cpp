// The registry of live streams: every tvStream is in it from its construction to
// its destruction.
#include "media/io/stream.h"

#include <set>

#include "runtime/core/handle_set.h"

namespace {

std::set<const tvStream*>& liveStreams() {
  static std::set<const tvStream*> streams;
  return streams;
}

} // namespace

tvStream::tvStream() { liveStreams().insert(this); }
tvStream::~tvStream() { liveStreams().erase(this); }

bool isLiveStream(const tvStream* stream) { return liveStreams().count(stream) != 0; }

tvStream* checkStream(int handle) {
  auto* p = fromHandle<tvStream>(handle);
  if (isLiveStream(p)) return p;
  if (debugMode) raiseRuntimeError("Stream does not exist");
  return nullptr;
}
