/* A user library for CallDLL: counts its calls, so a test sees whether two
 * calls reached one loaded copy, and copies its input to its output. */
#include <string.h>

static int calls;

int tv_count(const void* in, int in_size, void* out, int out_size) {
  if (out && in && out_size >= in_size) memcpy(out, in, (size_t)in_size);
  return ++calls;
}
