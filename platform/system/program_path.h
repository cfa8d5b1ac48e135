// Turns a path as a program gives it into one this system can open. Programs were
// written for a file system that takes "\" as a separator and ignores case, so
// every open of a program-given path goes through here first.
#pragma once

#include <memory>
#include <string>

// "\" becomes "/"; when the exact name does not exist, each component is matched
// against its directory without regard to (ASCII) case. Components with no match
// are kept as given, so a path to a file still to be created keeps its own name.
std::string resolveProgramPath(const std::string& path);

// While one lives, resolveProgramPath on its thread remembers what it learns of
// the file system (which paths exist, what each directory it read holds) and
// gives the answers it would give without it, so that a loader resolving many
// names in a few folders (a level's textures, most of them missing) reads each
// folder once. It is meant for the span of one load: nothing is remembered past
// the outermost scope, so files made or removed between loads are seen, and
// within it neither the folders it resolves in nor the working directory may
// change. An inner scope shares the outer one's memory.
class ProgramPathScope {
public:
  ProgramPathScope();
  ~ProgramPathScope();
  ProgramPathScope(const ProgramPathScope&) = delete;
  ProgramPathScope& operator=(const ProgramPathScope&) = delete;

  struct Memory;

private:
  std::unique_ptr<Memory> memory_; // none in an inner scope
};
