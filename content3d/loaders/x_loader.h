// LoaderX: the model reader of DirectX .x files. A frame hierarchy becomes a
// tree of MeshModels under one root, meshes become surfaces by material,
// materials become brushes with their textures, and animation sets become
// the frames' keys, played by one Animator made on the root.
#pragma once

#include "content3d/loaders/mesh_loader.h"

class LoaderX : public MeshLoader {
public:
  std::unique_ptr<MeshModel> load(const std::string& file, const Transform& conversion, int mode) override;
};
