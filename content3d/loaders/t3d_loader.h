// LoaderT3D: the model reader of the system's own chunked format ("t3d"): a
// "TV3D" root with textures, brushes and a hierarchy of nodes carrying
// meshes, skin bones and animation keys. Poses and keys are taken as stored;
// the conversion and the mode are not used.
#pragma once

#include "content3d/loaders/mesh_loader.h"

class LoaderT3D : public MeshLoader {
public:
  std::unique_ptr<MeshModel> load(const std::string& file, const Transform& conversion, int mode) override;
};
