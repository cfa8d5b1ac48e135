// The plain OpenGL program bench_scene compares the Scene with.
#pragma once

#include <cstdint>

// Milliseconds per frame of grid x grid lit turning cubes at width x height,
// textured or not, over the given number of frames (after one warm-up frame);
// negative when no EGL context can be had.
double plainGLFrameMs(int frames, bool textured, int width, int height, int grid);
