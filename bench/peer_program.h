// Peers that run as programs of their own beside a benchmark (in its
// directory), on the X display given, printing milliseconds per frame as
// their last line.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

// The peer's figure, or a negative number when it could not run.
inline double peerFrameMs(const std::string& display, const std::string& program, const std::string& arguments) {
  if (display.empty()) return -1;
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  std::string dir(self, size_t(n));
  dir.resize(dir.rfind('/') + 1);
  const std::string command = "DISPLAY=" + display + " '" + dir + program + "' " + arguments + " 2>/dev/null";
  FILE* peer = popen(command.c_str(), "r");
  if (!peer) return -1;
  double ms = -1;
  char line[256];
  while (std::fgets(line, sizeof line, peer)) // the last line that is a number
    if (double v; std::sscanf(line, "%lf", &v) == 1) ms = v;
  pclose(peer);
  return ms;
}
