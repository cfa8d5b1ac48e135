// A file as a byte stream: one buffered binary file with a single position that
// reading and writing share.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "media/io/stream.h"

class File : public Stream {
public:
  enum class Mode {
    Read,      // an existing file, reading only
    Write,     // created or emptied, writing only
    ReadWrite, // an existing file, reading and writing, not emptied
  };
  // Null when the file cannot be opened in that mode (a directory never can).
  // The path is a program's path (see resolveProgramPath).
  static std::unique_ptr<File> open(const std::string& path, Mode mode);
  ~File() override = default; // closes the file (flushing what is buffered)

  int read(void* buffer, int count) override;
  int write(const void* buffer, int count) override;
  // Only the bytes already buffered for reading, not the rest of the file.
  int avail() override;
  // 1 when no byte follows the position, else 0.
  int eof() override;

  // The byte position from the start of the file (-1 when it cannot be told).
  int position();
  // Moves to byte pos from the start; the new position, or -1 when the move fails.
  int seek(int pos);

private:
  struct Buffer : std::filebuf {
    std::streamsize buffered() const { return egptr() - gptr(); }
  };
  File() = default;
  Buffer buffer_;
};
