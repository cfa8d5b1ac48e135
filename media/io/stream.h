// The byte stream that files, TCP connections and UDP sockets all are to a
// program, and the registry of live streams that the stream commands (and the
// bank commands that move bytes to and from streams) check handles against.
#pragma once

class Stream {
public:
  Stream();          // registers the stream
  virtual ~Stream(); // unregisters it; the subclass closes its resource
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Copies up to count bytes into the buffer; how many (0 at the end or on failure).
  virtual int read(void* buffer, int count) = 0;
  // Writes count bytes; how many were written.
  virtual int write(const void* buffer, int count) = 0;
  // Bytes that can be read now without waiting.
  virtual int avail() = 0;
  // 0 while data may still come; non-zero at the end (files 1; sockets 1 closed
  // by the peer, -1 failed).
  virtual int eof() = 0;
};

// The live stream a handle names; null when it names none, after "Stream does
// not exist" while the debug flag is set.
Stream* checkStream(int handle);
// Whether the stream is live (registered and not yet destroyed).
bool isLiveStream(const Stream* stream);
