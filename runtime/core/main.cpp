// The run-time executable: bound with a program module it becomes the
// stand-alone program.
#include "runtime/core/entry.h"

int main(int argc, char** argv) {
  torva::setProcessCommandLine(argc, argv);
  tvWinMain();
}
