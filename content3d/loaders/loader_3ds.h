// Loader3DS: the model reader of .3ds files. The editor section gives the
// materials and one MeshModel per triangle object under a root; the keyframer
// section then re-parents the objects, shifts them by their pivots, adds dummy
// nodes and gives them their position, rotation and scale tracks, played by
// one Animator on the root.
#pragma once

#include "content3d/loaders/mesh_loader.h"

class Loader3DS : public MeshLoader {
public:
  std::unique_ptr<MeshModel> load(const std::string& file, const Transform& conversion, int mode) override;
};
