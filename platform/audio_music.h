// Music modules (MOD, S3M, XM, IT and the other tracker formats libxmp reads),
// rendered by libxmp at the mixer's rate. A song plays from the top each time it
// starts and repeats when it reaches its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class ModuleSong {
public:
  // Null when the file is no module libxmp reads.
  static std::unique_ptr<ModuleSong> load(const std::string& path);
  ~ModuleSong();
  ModuleSong(const ModuleSong&) = delete;
  ModuleSong& operator=(const ModuleSong&) = delete;

  // Begins at the first pattern of the order list; false when the player cannot start.
  bool start(int rate);
  void stop();
  bool started() const { return started_; }
  // Fills `frames` interleaved stereo frames; false (and silence) when not started
  // or when the player stopped.
  bool render(int16_t* out, int frames);

private:
  explicit ModuleSong(void* context) : context_(context) {}
  void* context_;
  bool started_ = false;
};

} // namespace platform
