// What every display offers unless it says otherwise: the texture formats of
// our 3D layer.
#include "platform/video/display.h"

namespace platform {

std::vector<PixelLayout> Display::textureFormats() const {
  return {kR5G6B5, kX1R5G5B5, kA1R5G5B5, kA4R4G4B4, kX8R8G8B8, kA8R8G8B8};
}

} // namespace platform
